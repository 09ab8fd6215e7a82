#include "Document.h"
#include "DocumentError.h"
#include "RegularFile.h"
#include "ZipArchive.h"

#include <QFile>
#include <QFileInfo>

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

// The start of a text file with a byte-order mark, XML declaration, comments and blanks
// skipped, lower-cased, for recognising markup.
QByteArray markupStart(QByteArray head) {
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    return head.trimmed().toLower();
}

} // namespace

Detection DetectFormat(const QString& path) {
    if (const QString problem = RegularFileProblem(path); !problem.isEmpty())
        return {Format::PlainText, problem};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {Format::PlainText, QStringLiteral("Permission denied")};
    const QByteArray head = file.read(4096);
    file.close();
    const QString extension = extensionOf(path);
    const std::optional<Format> promised = formatByExtension(extension);

    if (head.startsWith("%PDF-") || head.left(1024).contains("%PDF-"))
        return {Format::Pdf, {}};
    if (head.startsWith("PK\x03\x04")) {
        const QByteArray mimetype = ZipMimetype(path);
        if (mimetype == "application/epub+zip")
            return {Format::Epub, {}};
        if (mimetype == "application/vnd.oasis.opendocument.text")
            return {Format::Odt, {}};
        if (ZipContains(path, QStringLiteral("word/document.xml")))
            return {Format::Docx, {}};
        // A zip with a document's extension is that document, damaged; its reader says how.
        if (promised == Format::Epub || promised == Format::Docx || promised == Format::Odt)
            return {*promised, {}};
        return {Format::PlainText,
                QStringLiteral("is a zip archive, not a document with text to read")};
    }
    if (promised == Format::Epub || promised == Format::Pdf || promised == Format::Docx ||
        promised == Format::Odt)
        return {*promised,
                QStringLiteral("the %1 is damaged: it is not a %2 file")
                    .arg(FormatName(*promised),
                         *promised == Format::Pdf ? QStringLiteral("PDF") : QStringLiteral("zip"))};
    // A .txt file stays plain text even when it holds markup: it is read as it is written.
    if (extension == u"txt")
        return {Format::PlainText, {}};
    const QByteArray start = markupStart(head);
    if (start.contains("<fictionbook"))
        return {Format::Fb2, {}};
    if (start.startsWith("<!doctype html") || start.startsWith("<html") ||
        (start.startsWith("<?xml") && start.contains("<html")))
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
        return detection.format != Format::PlainText ||
               detection.failure.startsWith(QStringLiteral("is a zip"));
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
