#include "documents/Document.h"
#include "support/TestEnv.h"

#include <functional>
#include <gtest/gtest.h>
#include <QFile>
#include <QRandomGenerator>

using namespace lumivox;
using namespace lumivox::documents;
using lumivox::test::TestEnv;

namespace {

// Bytes as compressed data has them: every value, evenly spread.
QByteArray noise(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

QByteArray utf16le(const QString& text) {
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

struct Case {
    const char* name;
    QByteArray bytes;
    std::optional<Format> format; // empty: refused as binary data
    QString text = QString();     // the extracted text, when given
};

} // namespace

TEST(DocumentDetection, ContentDecidesTheNameOnlyBreaksTies) {
    TestEnv env;
    const QString note =
        QStringLiteral("Notes on files.\nA PDF starts with %PDF-1.7 and ends with %%EOF.\n");
    const QList<Case> cases{
        // Pictures, audio, archives and other binary data, whatever their names say.
        {"photo", QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + noise(5000, 1), {}},
        {"picture.txt", QByteArray("\x89PNG\r\n\x1A\n", 8) + noise(3000, 2), {}},
        {"wide.txt", QByteArray("\xFF\xFE\0\0", 4) + noise(3000, 3), {}},
        {"song.md", QByteArray("ID3\x03\0", 5) + noise(3000, 4), {}},
        {"backup.html", QByteArray("\x1F\x8B\x08\0", 4) + noise(3000, 5), {}},
        {"noise", noise(20000, 6), {}},
        {"noise.txt", noise(100, 7), {}},
        {"archive.zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'), {}},
        // Texts that mention PDFs are texts; a PDF after a binary preamble is a PDF.
        {"note.txt", note.toUtf8(), Format::PlainText, note},
        {"note.md", ("# Notes\n\n" + note).toUtf8(), Format::Markdown},
        {"letter", note.toUtf8(), Format::PlainText, note},
        {"preamble", QByteArray("\0\x01\x02\x03 mac header\n", 17) + "%PDF-1.4\n", Format::Pdf},
        // Saved web pages without a name that says so, after a comment or a doctype.
        {"saved-page",
         "<!-- saved from url=(0022)http://example.org/ -->\n<!DOCTYPE html>\n<html><head>"
         "<style>p { color: red }</style></head><body><p>Hello there.</p></body></html>",
         Format::Html, QStringLiteral("Hello there.\n")},
        {"page",
         "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<html><body><p>Hi.</p></body>"
         "</html>",
         Format::Html, QStringLiteral("Hi.\n")},
        // Text in UTF-16 without a name is text.
        {"wide-text", utf16le(QStringLiteral("Wide text reads well.\n")), Format::PlainText,
         QStringLiteral("Wide text reads well.\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env.writeFile(c.name, c.bytes);
        const Detection detection = DetectFormat(path);
        const Extraction extraction = ExtractDocument(path);
        if (!c.format) {
            EXPECT_EQ(detection.failure, "holds binary data, not text");
            EXPECT_EQ(extraction.failure, "holds binary data, not text");
            // Every way of opening a file takes the document path, which refuses it.
            EXPECT_TRUE(IsDocumentFile(path));
            continue;
        }
        EXPECT_TRUE(detection.failure.isEmpty()) << detection.failure.toStdString();
        EXPECT_EQ(detection.format, *c.format);
        if (!c.text.isNull()) {
            EXPECT_TRUE(extraction.ok()) << extraction.failure.toStdString();
            EXPECT_EQ(extraction.document.text, c.text);
        }
    }
}

TEST(DocumentDetection, ADocumentWithoutTextIsRefusedWithOneReason) {
    TestEnv env;
    const QString html =
        env.writeFile("pictures.html", "<html><body><img src=\"a.png\"><p> </p></body></html>");
    EXPECT_EQ(ExtractDocument(html).failure, "the HTML has no text to read");
    const QString md = env.writeFile("rules.md", "***\n\n___\n");
    EXPECT_EQ(ExtractDocument(md).failure, "the Markdown has no text to read");
}
