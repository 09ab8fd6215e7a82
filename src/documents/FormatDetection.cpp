#include "BinaryContent.h"
#include "Document.h"
#include "DocumentError.h"
#include "Readers.h"
#include "RegularFile.h"
#include "ZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace lumivox::documents {

namespace {

QString extensionOf(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

// The format the extension promises, for the reason when the content disagrees.
std::optional<Format> formatByExtension(const QString& extension) {
    if (extension == u"epub")
        return Format::Epub;
    if (extension == u"pdf")
        return Format::Pdf;
    if (extension == u"docx")
        return Format::Docx;
    if (extension == u"odt")
        return Format::Odt;
    if (extension == u"fb2")
        return Format::Fb2;
    if (extension == u"html" || extension == u"htm" || extension == u"xhtml")
        return Format::Html;
    if (extension == u"md" || extension == u"markdown")
        return Format::Markdown;
    return std::nullopt;
}

// Names that say the file is text someone wrote: such a file is never taken for a PDF because
// it mentions "%PDF-" near its start.
bool isTextName(const QString& extension) {
    static const QStringList names{"txt", "text", "md", "markdown", "html", "htm", "xhtml", "fb2"};
    return names.contains(extension);
}

// PDF readers accept "%PDF-" after a short preamble of binary bytes (a transfer header, a
// Mac resource fork); a preamble of words is a text that mentions PDFs.
bool startsPdf(const QByteArray& head, std::optional<Format> promised) {
    const qsizetype at = head.left(1024).indexOf("%PDF-");
    if (at < 0)
        return false;
    if (at == 0 || promised == Format::Pdf)
        return true;
    for (const char c : head.left(at)) {
        const uchar b = uchar(c);
        if (b < 0x09 || (b > 0x0D && b < 0x20) || b == 0x7F)
            return true;
    }
    return false;
}

// The start of a markup text with blanks, the XML declaration, comments and the doctype's
// neighbours skipped, lower-cased, for recognising what kind of markup it is.
QString markupStart(const QString& decoded) {
    QString start = decoded.toLower();
    qsizetype i = 0;
    for (;;) {
        while (i < start.size() && start[i].isSpace())
            ++i;
        if (QStringView(start).mid(i).startsWith(u"<?xml")) {
            const qsizetype end = start.indexOf(u"?>", i);
            i = end < 0 ? start.size() : end + 2;
        } else if (QStringView(start).mid(i).startsWith(u"<!--")) {
            const qsizetype end = start.indexOf(u"-->", i + 4);
            i = end < 0 ? start.size() : end + 3;
        } else {
            break;
        }
    }
    return start.mid(i);
}

bool isHtmlStart(const QString& start) {
    for (const char16_t* tag : {u"<!doctype html", u"<html", u"<head", u"<body"})
        if (start.startsWith(QStringView(tag)))
            return true;
    // An XHTML page: the doctype or the html element after other declarations.
    return start.startsWith(u"<!doctype") && start.left(1024).contains(u"<html");
}

} // namespace

Detection DetectFormat(const QString& path) {
    if (const QString problem = RegularFileProblem(path); !problem.isEmpty())
        return {Format::PlainText, problem};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {Format::PlainText, QStringLiteral("Permission denied")};
    constexpr qint64 kSample = 16 * 1024;
    const QByteArray head = file.read(kSample);
    const bool wholeFile = file.atEnd();
    file.close();
    const QString extension = extensionOf(path);
    const std::optional<Format> promised = formatByExtension(extension);

    if (!isTextName(extension) && startsPdf(head, promised))
        return {Format::Pdf, {}};
    if (head.startsWith("PK\x03\x04")) {
        const QByteArray mimetype = ZipMimetype(path);
        if (mimetype == "application/epub+zip")
            return {Format::Epub, {}};
        if (mimetype == "application/vnd.oasis.opendocument.text")
            return {Format::Odt, {}};
        if (IsDocxPackage(path))
            return {Format::Docx, {}};
        // A zip with a document's extension is that document, damaged; its reader says how.
        if (promised == Format::Epub || promised == Format::Docx || promised == Format::Odt)
            return {*promised, {}};
        return {Format::PlainText, kBinaryReason};
    }
    if (HasBinaryMagic(head))
        return {Format::PlainText, kBinaryReason};
    if (promised == Format::Epub || promised == Format::Pdf || promised == Format::Docx ||
        promised == Format::Odt)
        return {*promised,
                QStringLiteral("the %1 is damaged: it is not a %2 file")
                    .arg(FormatName(*promised),
                         *promised == Format::Pdf ? QStringLiteral("PDF") : QStringLiteral("zip"))};
    const QString decoded = DecodedStart(head, wholeFile);
    if (LooksBinary(decoded))
        return {Format::PlainText, kBinaryReason};
    // A .txt file stays plain text even when it holds markup: it is read as it is written.
    if (extension == u"txt")
        return {Format::PlainText, {}};
    const QString start = markupStart(decoded);
    if (start.left(4096).contains(u"<fictionbook"))
        return {Format::Fb2, {}};
    if (isHtmlStart(start))
        return {Format::Html, {}};
    if (promised)
        return {*promised, {}};
    return {Format::PlainText, {}};
}

bool IsDocumentFile(const QString& path) {
    const Detection detection = DetectFormat(path);
    if (!detection.failure.isEmpty())
        // A file that claims to be a document (by content or extension) fails as one;
        // anything else stays with the plain-text reading, which reports its own failures.
        return detection.format != Format::PlainText || detection.failure == kBinaryReason;
    return detection.format != Format::PlainText;
}

QString FormatName(Format format) {
    switch (format) {
    case Format::PlainText:
        return QStringLiteral("text");
    case Format::Epub:
        return QStringLiteral("EPUB");
    case Format::Pdf:
        return QStringLiteral("PDF");
    case Format::Docx:
        return QStringLiteral("DOCX");
    case Format::Odt:
        return QStringLiteral("ODT");
    case Format::Html:
        return QStringLiteral("HTML");
    case Format::Markdown:
        return QStringLiteral("Markdown");
    case Format::Fb2:
        return QStringLiteral("FB2");
    }
    return QString();
}

QString DocumentPatterns() {
    return QStringLiteral("*.epub *.pdf *.docx *.odt *.html *.htm *.xhtml *.md *.markdown *.fb2");
}

} // namespace lumivox::documents
