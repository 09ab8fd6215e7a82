#pragma once

#include <functional>
#include <QByteArray>
#include <QList>
#include <QString>

// The text of a document in reading order, with its chapters and metadata. No widgets here.
namespace lumivox::documents {

enum class Format { PlainText, Epub, Pdf, Docx, Odt, Html, Markdown, Fb2 };

// A chapter starts at a character offset (an index into Document::text). Level 1 is the
// top of the outline; deeper entries have higher levels. Chapters are in text order.
struct Chapter {
    QString title;
    qsizetype offset = 0;
    int level = 1;

    bool operator==(const Chapter&) const = default;
};

struct Metadata {
    QString title;
    QString author;
    QString language;
    // The document's own cover picture (an EPUB's cover image, an FB2's coverpage): JPEG or
    // PNG bytes, at most kMaxCoverBytes; empty when it has none.
    QByteArray cover;
};

// The most a cover picture may hold; a larger one is left out.
inline constexpr qint64 kMaxCoverBytes = 8 * 1024 * 1024;

// "image/jpeg" or "image/png" by the bytes' signature; empty for anything else.
QString PictureMimeType(const QByteArray& data);
// The bytes when they are a JPEG or PNG picture within the bound; else empty.
QByteArray CoverPicture(QByteArray data);

struct Document {
    Format format = Format::PlainText;
    QString text;
    QList<Chapter> chapters;
    Metadata metadata;
};

// A document, or the one reason it cannot be read ("the PDF is password-protected").
struct Extraction {
    Document document;
    QString failure;

    bool ok() const { return failure.isEmpty(); }
};

// The format by the file's content (magic bytes, the zip's mimetype entry), the extension
// deciding only between text formats. Fails for what is not a regular, readable file.
struct Detection {
    Format format = Format::PlainText;
    QString failure;
};
Detection DetectFormat(const QString& path);

// The whole document. Never raises; every failure is a reason in the result. Anything but a
// plain text is read in a child process with memory, CPU time and output limits when the
// program can start one (ExtractionProcess.h). The wait is bounded; cancelled is asked every
// tenth of a second and, once true, ends the child at once ("Cancelled"). maxChars, when
// positive, bounds the text further (a text box's or an export's own limit).
Extraction ExtractDocument(const QString& path);
Extraction ExtractDocument(const QString& path, const std::function<bool()>& cancelled,
                           qint64 maxChars = 0);

// The same in this process, without the child's limits: for the child itself and for
// measuring.
Extraction ExtractDocumentHere(const QString& path);

// The reason a text beyond its bound is refused with.
QString TooMuchTextReason(Format format);

// True for a regular file whose content is one of the document formats other than plain
// text. Plain text keeps its own reading path; non-regular files are left to it as well.
bool IsDocumentFile(const QString& path);

// "EPUB", "PDF", ... for messages.
QString FormatName(Format format);

// The file-name patterns of the document formats, for file dialogs ("*.epub *.pdf ...").
QString DocumentPatterns();

} // namespace lumivox::documents
