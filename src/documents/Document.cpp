/*
 * Picks a reader for a file by its detected format and turns every reader failure into a reason in
 * an Extraction. ExtractDocument keeps plain text, undetectable files and runs without an
 * extraction child in this process through ExtractDocumentHere, and sends other documents to
 * ExtractInChild with a character bound. ExtractDocumentHere detects the format, then
 * ExtractDetected dispatches through read. Markup formats are loaded whole by readMarkup first,
 * while the other readers take the path.
 */
#include "Document.h"

#include "BinaryContent.h"
#include "DocumentError.h"
#include "ExtractionProcess.h"
#include "Readers.h"

#include <QFile>
#include <QFileInfo>

namespace lumivox::documents {

namespace {

// A markup file read whole, within its bound.
QByteArray readMarkup(const QString& path, Format format) {
    QFile file(path);
    // The size is checked before opening, so an oversized file is refused without reading it; the
    // capped read below catches a file that grew in between, since getting kMaxMarkupBytes + 1
    // bytes means it is over.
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
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") ||
                       bytes.startsWith(QByteArrayView("<\0", 2)) ||
                       bytes.startsWith(QByteArrayView("\0<", 2));
    if (!utf16 && bytes.contains('\0'))
        throw DocumentError(kBinaryReason);
    return bytes;
}

Document read(const QString& path, Format format) {
    // Plain text skips this bound because its own reader bounds what it decodes.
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
    // PlainText only breaks out of the switch, so a format outside the listed cases also reaches
    // the plain-text reader.
    return ReadPlainText(path);
}

} // namespace

Extraction ExtractDocumentHere(const QString& path) {
    Extraction result;
    const Detection detection = DetectFormat(path);
    if (!detection.failure.isEmpty()) {
        result.failure = detection.failure;
        return result;
    }
    result.document.format = detection.format;
    try {
        ExtractDetected(path, detection.format, result);
    } catch (const std::bad_alloc&) {
        result.failure = QStringLiteral("the %1 is too large to read: out of memory")
                             .arg(FormatName(detection.format));
        result.document = Document();
    }
    return result;
}

void ExtractDetected(const QString& path, Format format, Extraction& result) {
    try {
        result.document = read(path, format);
        // Set after the assignment, because the reader's document replaces the whole result,
        // format included.
        result.document.format = format;
        // A document that gives nothing to hear fails: it is never saved as a silent MP3.
        if (format != Format::PlainText && result.document.text.trimmed().isEmpty())
            throw DocumentError(
                QStringLiteral("the %1 has no text to read%2")
                    .arg(FormatName(format), format == Format::Epub
                                                 ? QStringLiteral(" (a picture book?)")
                                                 : QString()));
    } catch (const DocumentError& e) {
        result.failure = e.reason();
        result.document = Document();
    } catch (const std::bad_alloc&) {
        throw; // the caller knows the bound that was met
    } catch (const std::exception& e) {
        result.failure = QStringLiteral("the %1 cannot be read: %2")
                             .arg(FormatName(format), QString::fromLocal8Bit(e.what()));
        result.document = Document();
    }
}

Extraction ExtractDocument(const QString& path) {
    return ExtractDocument(path, {}, 0);
}

Extraction ExtractDocument(const QString& path, const std::function<bool()>& cancelled,
                           qint64 maxChars) {
    const Detection detection = DetectFormat(path);
    // A plain text is only decoded, which its reader bounds itself; documents are parsed.
    if (!detection.failure.isEmpty() || detection.format == Format::PlainText ||
        !ExtractionChildAvailable()) {
        Extraction result = ExtractDocumentHere(path);
        // In-process extraction has no child bound, so maxChars is checked on the result: with
        // maxChars 1000, a 1500-character text is dropped whole and TooMuchTextReason is given.
        if (result.ok() && maxChars > 0 && result.document.text.size() > maxChars)
            return {Document(), TooMuchTextReason(result.document.format)};
        return result;
    }
    // The child's bound comes from the file size; a positive maxChars can only tighten it, e.g.
    // min(1000, bound).
    const qint64 bound = ExtractionMaxChars(QFileInfo(path).size());
    return ExtractInChild(path, detection.format, maxChars > 0 ? std::min(maxChars, bound) : bound,
                          cancelled);
}

QString TooMuchTextReason(Format format) {
    return QStringLiteral("the %1 expands to more text than it can hold: refused")
        .arg(FormatName(format));
}

QString PictureMimeType(const QByteArray& data) {
    if (data.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("image/jpeg");
    if (data.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("image/png");
    return {};
}

QByteArray CoverPicture(QByteArray data) {
    // A picture over kMaxCoverBytes, or one that is neither JPEG nor PNG by its signature, becomes
    // empty, which Metadata reads as no cover.
    if (data.size() > kMaxCoverBytes || PictureMimeType(data).isEmpty())
        return {};
    return data;
}

} // namespace lumivox::documents
