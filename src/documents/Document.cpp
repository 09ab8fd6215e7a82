#include "Document.h"

#include "DocumentError.h"
#include "Readers.h"

#include <QFile>
#include <QFileInfo>

namespace lumivox::documents {

namespace {

// A markup file read whole, within its bound.
QByteArray readMarkup(const QString& path, Format format) {
    QFile file(path);
    if (file.size() > kMaxMarkupBytes)
        throw DocumentError(QStringLiteral("the %1 file is too large to read (%2, more than %3)")
                                .arg(FormatName(format))
                                .arg(file.size())
                                .arg(kMaxMarkupBytes));
    if (!file.open(QIODevice::ReadOnly))
        throw DocumentError(QStringLiteral("Permission denied"));
    QByteArray bytes = file.read(kMaxMarkupBytes + 1);
    if (bytes.size() > kMaxMarkupBytes)
        throw DocumentError(
            QStringLiteral("the %1 file is too large to read").arg(FormatName(format)));
    // Text in UTF-16 carries NUL bytes; anything else that does is no text at all.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (!utf16 && bytes.contains('\0'))
        throw damaged(FormatName(format), QStringLiteral("it holds binary data, not text"));
    return bytes;
}

Document read(const QString& path, Format format) {
    if (format != Format::PlainText && QFileInfo(path).size() > kMaxDocumentBytes)
        throw DocumentError(
            QStringLiteral("the %1 is too large to read (2 GB or more)").arg(FormatName(format)));
    switch (format) {
    case Format::Epub:
        return ReadEpub(path);
    case Format::Pdf:
        return ReadPdf(path);
    case Format::Docx:
        return ReadDocx(path);
    case Format::Odt:
        return ReadOdt(path);
    case Format::Html:
        return ReadHtml(readMarkup(path, format));
    case Format::Markdown:
        return ReadMarkdown(readMarkup(path, format));
    case Format::Fb2:
        return ReadFb2(readMarkup(path, format));
    case Format::PlainText:
        break;
    }
    return ReadPlainText(path);
}

} // namespace

Extraction ExtractDocument(const QString& path) {
    Extraction result;
    const Detection detection = DetectFormat(path);
    if (!detection.failure.isEmpty()) {
        result.failure = detection.failure;
        return result;
    }
    try {
        result.document = read(path, detection.format);
        result.document.format = detection.format;
    } catch (const DocumentError& e) {
        result.failure = e.reason();
        result.document = Document();
    } catch (const std::bad_alloc&) {
        result.failure = QStringLiteral("the %1 is too large to read: out of memory")
                             .arg(FormatName(detection.format));
        result.document = Document();
    } catch (const std::exception& e) {
        result.failure = QStringLiteral("the %1 cannot be read: %2")
                             .arg(FormatName(detection.format), QString::fromLocal8Bit(e.what()));
        result.document = Document();
    }
    return result;
}

} // namespace lumivox::documents
