#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Documents written by the tests themselves: zip-based ones with QuaZip, PDFs with QPdfWriter
// (needs a QGuiApplication) or by hand where a feature (the outline) needs it.
namespace lumivox::fixtures {

using ZipMember = QPair<QString, QByteArray>;
// The first member is stored uncompressed (an EPUB's or ODT's mimetype), the rest deflated.
void WriteZip(const QString& path, const QList<ZipMember>& members);

struct Section {
    QString title; // the heading and the table-of-contents entry
    QStringList paragraphs;
};

// An EPUB 3 (navigation document) or EPUB 2 (NCX) book, one XHTML file per section. The
// contents' titles are "Contents: " + title, so tests can tell them from the headings.
void WriteEpub(const QString& path, const QList<Section>& sections, bool epub3 = true,
               const QString& title = QStringLiteral("A Small Book"),
               const QString& author = QStringLiteral("Ada Writer"));
// The members of that EPUB, for tests that damage one of them.
QList<ZipMember> EpubMembers(const QList<Section>& sections, bool epub3, const QString& title,
                             const QString& author);

void WriteDocx(const QString& path, const QList<Section>& sections);
void WriteOdt(const QString& path, const QList<Section>& sections);

// One string per page, drawn as lines; header and footer (with "%1" for the page number) on
// every page when given.
void WritePdf(const QString& path, const QList<QStringList>& pages,
              const QString& header = QString(), const QString& footer = QString());
// A small PDF written byte by byte with an outline: one page per section, each outline entry
// pointing at its page.
void WriteOutlinedPdf(const QString& path, const QList<Section>& sections);

// A PDF written object by object (1-based numbers, object 1 the catalog).
void WritePdfObjects(const QString& path, const QList<QByteArray>& objects);

// A page given as its content stream, in Helvetica as /F1.
struct RawPage {
    QByteArray content;
    QByteArray extra = QByteArray(); // more page entries: "/Rotate 90"
    QByteArray mediaBox = QByteArrayLiteral("0 0 612 792");
    bool deflated = false; // content is a zlib stream
};
void WriteRawPdf(const QString& path, const QList<RawPage>& pages);

// A zlib stream of prefix, megabytes of fill and suffix, made without holding it whole: a small
// file that unpacks to far more than it holds.
QByteArray DeflatedRepeat(const QByteArray& prefix, char fill, qint64 megabytes,
                          const QByteArray& suffix);

} // namespace lumivox::fixtures
