/*
 * Tests document extraction. Each test writes a file into a TestEnv folder, using the fixture
 * writers or raw bytes, then passes its path to ExtractDocument and checks the returned Document's
 * format, flattened text, chapters and metadata. The helpers extracted and expectChapters serve
 * every success case, and expectChapters ties each chapter offset to the first place a given
 * string occurs in the text. Plain-text headings are also checked directly through
 * PlainTextHeadings. The last test feeds damaged or refused files and expects empty text and a
 * failure that begins with a fixed reason.
 */
#include "documents/Document.h"
#include "documents/Readers.h"
#include "support/DocumentFixtures.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <sys/stat.h>

using namespace lumivox;
using namespace lumivox::documents;
using namespace lumivox::fixtures;
using lumivox::test::TestEnv;

// Placed in Qt's namespace so that GoogleTest finds this PrintTo for QString by argument-dependent
// lookup; without it, failed comparisons would print raw bytes.
QT_BEGIN_NAMESPACE
// Failures show the texts themselves.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Two sections, the first with two paragraphs, so joins between paragraphs and between sections
// are both exercised.
const QList<Section> kBook{
    {QStringLiteral("The Harbour"),
     {QStringLiteral("Ships came in at dawn."), QStringLiteral("Gulls followed them home.")}},
    {QStringLiteral("The Lighthouse"), {QStringLiteral("Its lamp turned all night.")}},
};

// Uses EXPECT, not ASSERT, so a failed extraction is reported with its reason but the test goes on
// with whatever document came back.
Document extracted(const QString& path) {
    const Extraction e = ExtractDocument(path);
    EXPECT_TRUE(e.ok()) << path.toStdString() << ": " << e.failure.toStdString();
    return e.document;
}

// Every chapter starts where its title (or, given, its text) appears in the text.
void expectChapters(const Document& d, const QStringList& titles, const QStringList& startsWith) {
    // ASSERT stops the loop before it indexes past the end when the counts differ.
    ASSERT_EQ(d.chapters.size(), titles.size()) << d.text.toStdString();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(d.chapters[i].title, titles[i]);
        // indexOf gives the first occurrence, so each start string must not appear earlier in the
        // text; an absent string gives -1 and fails.
        EXPECT_EQ(d.chapters[i].offset, d.text.indexOf(startsWith[i])) << titles[i].toStdString();
    }
}

// Each heading and paragraph ends in one newline, and one blank line separates the two sections.
const QString kBookText = QStringLiteral("The Harbour\nShips came in at dawn.\nGulls followed them "
                                         "home.\n\nThe Lighthouse\nIts lamp turned all night.\n");

} // namespace

TEST(Documents, EpubInSpineOrderWithTheTableOfContentsAndMetadata) {
    TestEnv env;
    // Both EPUB versions must give the same text, chapters and metadata.
    for (const bool epub3 : {true, false}) {
        SCOPED_TRACE(epub3 ? "EPUB 3" : "EPUB 2");
        const QString path = env.path(epub3 ? "book3.epub" : "book2.epub");
        WriteEpub(path, kBook, epub3);
        const Document d = extracted(path);
        EXPECT_EQ(d.format, Format::Epub);
        // Scripts, styles, page numbers and footnotes are not in the text.
        EXPECT_EQ(d.text, kBookText);
        // Chapter titles come from the table of contents, whose wording differs from the headings,
        // so offsets are matched against the heading text instead.
        expectChapters(d, {"Contents: The Harbour", "Contents: The Lighthouse"},
                       {"The Harbour", "The Lighthouse"});
        EXPECT_EQ(d.metadata.title, "A Small Book");
        EXPECT_EQ(d.metadata.author, "Ada Writer");
        EXPECT_EQ(d.metadata.language, "en");
    }
    // Content decides, not the name: an EPUB called .txt is still an EPUB.
    const QString disguised = env.path("book.txt");
    WriteEpub(disguised, kBook);
    EXPECT_TRUE(IsDocumentFile(disguised));
    EXPECT_EQ(extracted(disguised).text, kBookText);
}

TEST(Documents, DocxAndOdtParagraphsHeadingsTablesWithoutNotes) {
    TestEnv env;
    // chopped(0) makes a copy that replace can change. These formats put no blank line between
    // sections, and the table row follows with its cells joined by a tab.
    const QString expected = kBookText.chopped(0).replace("home.\n\nThe", "home.\nThe") +
                             QStringLiteral("Cell A\tCell B\n");
    WriteDocx(env.path("w.docx"), kBook);
    const Document docx = extracted(env.path("w.docx"));
    EXPECT_EQ(docx.format, Format::Docx);
    EXPECT_EQ(docx.text, expected);
    expectChapters(docx, {"The Harbour", "The Lighthouse"}, {"The Harbour", "The Lighthouse"});
    EXPECT_EQ(docx.metadata.title, "A Word Document");
    EXPECT_EQ(docx.metadata.author, "Wanda Word");
    EXPECT_EQ(docx.metadata.language, "de-DE");

    WriteOdt(env.path("o.odt"), kBook);
    const Document odt = extracted(env.path("o.odt"));
    EXPECT_EQ(odt.format, Format::Odt);
    EXPECT_EQ(odt.text, expected);
    expectChapters(odt, {"The Harbour", "The Lighthouse"}, {"The Harbour", "The Lighthouse"});
    EXPECT_EQ(odt.metadata.title, "An Open Document");
    EXPECT_EQ(odt.metadata.author, "Otto Open");
    EXPECT_EQ(odt.metadata.language, "fr");
}

// Covers entity decoding, line breaks, dropped footnote references, scripts, styles and hidden
// elements, and heading levels for HTML, then inline markup for Markdown and nested sections for
// FB2.
TEST(Documents, HtmlMarkdownAndFb2) {
    TestEnv env;
    const QString html = env.writeFile(
        "page.html", "<!DOCTYPE html><html lang=\"en-GB\"><head><title>Web Page</title>"
                     "<meta name=\"author\" content=\"Hal Html\"><style>h1{}</style></head><body>"
                     "<h1>First &amp; Foremost</h1><p>Caf&eacute; &lt;open&gt;<br>late<sup><a "
                     "href=\"#n\">1</a></sup>"
                     "</p><script>alert(1)</script><div "
                     "hidden>secret</div><h2>Second</h2><p>End.</p></body></html>");
    const Document h = extracted(html);
    EXPECT_EQ(h.format, Format::Html);
    // The <br> becomes a newline; the superscript "1", the script, the style and the hidden div
    // leave nothing behind.
    EXPECT_EQ(h.text, QString::fromUtf8("First & Foremost\nCafé <open>\nlate\nSecond\nEnd.\n"));
    expectChapters(h, {"First & Foremost", "Second"}, {"First", "Second"});
    // h2 gives level 2.
    EXPECT_EQ(h.chapters[1].level, 2);
    EXPECT_EQ(h.metadata.title, "Web Page");
    EXPECT_EQ(h.metadata.author, "Hal Html");
    EXPECT_EQ(h.metadata.language, "en-GB");

    // Wrapped lines in one paragraph join with a space, emphasis and code marks go, list markers
    // and quote markers are removed, and a link keeps only its text.
    const QString md = env.writeFile(
        "notes.md", "# Getting *Started*\n\nSome **bold** and `code` text,\nwrapped.\n\n"
                    "- one\n- two [link](http://x)\n\n## Next Step\n\n> quoted\n");
    const Document m = extracted(md);
    EXPECT_EQ(m.format, Format::Markdown);
    EXPECT_EQ(m.text, "Getting Started\nSome bold and code text, wrapped.\none\ntwo link\n"
                      "Next Step\nquoted\n");
    expectChapters(m, {"Getting Started", "Next Step"}, {"Getting", "Next"});
    // With no metadata in Markdown, the first heading gives the title.
    EXPECT_EQ(m.metadata.title, "Getting Started");

    // The body title "A Tale" is text but not a chapter; the notes body and the binary element
    // give neither text nor chapters, and the inline note reference is dropped.
    const QString fb2 = env.writeFile(
        "tale.fb2", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook "
                    "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
                    "xmlns:l=\"http://www.w3.org/1999/"
                    "xlink\"><description><title-info><author><first-name>Fiona</first-name>"
                    "<last-name>Fable</last-name></author><book-title>A "
                    "Tale</book-title><lang>ru</lang></title-info></description>"
                    "<body><title><p>A Tale</p></title><section><title><p>Part "
                    "One</p></title><p>Once upon a time<a l:href=\"#n1\" "
                    "type=\"note\">1</a>.</p><section><title><p>A "
                    "Scene</p></title><p>Inside.</p></section></section>"
                    "<section><title><p>Part Two</p></title><p>The end.</p></section></body>"
                    "<body name=\"notes\"><section id=\"n1\"><p>A note.</p></section></body>"
                    "<binary id=\"c\" content-type=\"image/png\">AAAA</binary></FictionBook>");
    const Document f = extracted(fb2);
    EXPECT_EQ(f.format, Format::Fb2);
    EXPECT_EQ(f.text,
              "A Tale\nPart One\nOnce upon a time.\nA Scene\nInside.\nPart Two\nThe end.\n");
    expectChapters(f, {"Part One", "A Scene", "Part Two"}, {"Part One", "A Scene", "Part Two"});
    // "A Scene" is a section nested in "Part One", hence level 2.
    EXPECT_EQ(f.chapters[1].level, 2);
    EXPECT_EQ(f.metadata.title, "A Tale");
    // First and last names are joined with a space.
    EXPECT_EQ(f.metadata.author, "Fiona Fable");
    EXPECT_EQ(f.metadata.language, "ru");
}

// Five pages of three lines, each with a word broken at the end of the first two lines; the
// running head and the page-number footer passed to WritePdf must not reach the text.
TEST(Documents, PdfPagesInOrderHyphensJoinedRunningLinesDropped) {
    TestEnv env;
    QList<QStringList> pages;
    const QStringList words{"one", "two", "three", "four", "five"};
    for (const QString& word : words)
        pages.append({QStringLiteral("Page %1 begins with a sen-").arg(word),
                      QStringLiteral("tence on page %1; a well-").arg(word),
                      QStringLiteral("Known name stays on page %1.").arg(word)});
    const QString path = env.path("printed.pdf");
    WritePdf(path, pages, QStringLiteral("The Running Head"), QStringLiteral("- %1 -"));
    const Document d = extracted(path);
    EXPECT_EQ(d.format, Format::Pdf);
    // Each page's lines make one paragraph. Poppler's layout analysis joins every word broken
    // at a line's end, as pdftotext shows it.
    QString expected;
    for (const QString& word : words)
        expected += QStringLiteral("Page %1 begins with a sentence on page %1; a wellKnown name "
                                   "stays on page %1.\n")
                        .arg(word);
    // For example "sen-" plus "tence" gives "sentence", and "well-" plus "Known" gives "wellKnown"
    // with the hyphen gone.
    EXPECT_EQ(d.text, expected);
    EXPECT_EQ(d.metadata.title, "A Printed Document");

    // The outline (written by hand: Qt's PDF writer makes none) gives the chapters.
    const QString outlined = env.path("outlined.pdf");
    WriteOutlinedPdf(outlined, kBook);
    const Document o = extracted(outlined);
    EXPECT_EQ(o.text, "The Harbour\nShips came in at dawn. Gulls followed them home.\n"
                      "The Lighthouse\nIts lamp turned all night.\n");
    // ASSERT guards the indexing below.
    ASSERT_EQ(o.chapters.size(), 2);
    // The first outline entry points at the first page, which starts at offset 0.
    EXPECT_EQ(o.chapters[0], (Chapter{"Outline: The Harbour", 0, 1}));
    // The page's start (its title does not match the outline's wording).
    EXPECT_EQ(o.chapters[1],
              (Chapter{"Outline: The Lighthouse", o.text.indexOf("The Lighthouse"), 1}));
}

// The text comes back byte for byte, CRLF included; only whole heading lines become chapters, and
// sentences that merely start with or contain "chapter" do not.
TEST(Documents, PlainTextAsTodayWithHeadingLinesAsChapters) {
    TestEnv env;
    const QString text = QStringLiteral(
        "Title page\n\nChapter 12\nIt began.\nChapter one was long, said nobody.\n\n"
        "CHAPTER XII: The Storm\r\nRain.\n\n  Part Two  \n\nThe end of the chapter 3 story.\n");
    const QString path = env.writeFile("plain.txt", text.toUtf8());
    const Document d = extracted(path);
    EXPECT_EQ(d.format, Format::PlainText);
    // Plain text is not counted as a document file, unlike the EPUB named .txt above.
    EXPECT_FALSE(IsDocumentFile(path));
    EXPECT_EQ(d.text, text);
    // "  Part Two  " is trimmed to its title, and its offset is where the words begin, after the
    // leading spaces.
    expectChapters(d, {"Chapter 12", "CHAPTER XII: The Storm", "Part Two"},
                   {"Chapter 12", "CHAPTER XII", "Part Two"});
    // Markup in a .txt file is read as written; the same bytes as .html are a page.
    const QByteArray page = "<html><body><p>Tagged &amp; typed</p></body></html>";
    EXPECT_EQ(extracted(env.writeFile("page.txt", page)).text, QString::fromUtf8(page));
    // Same bytes, different result: for these bytes the extension decides.
    EXPECT_EQ(extracted(env.writeFile("page.htm", page)).text, "Tagged & typed\n");
    // Windows-1252 stays Windows-1252 (the one decoder).
    const QString latin = env.writeFile("latin.txt", QByteArray("Caf\xE9"));
    // A lone byte that is not valid UTF-8 makes the file decode as Windows-1252.
    EXPECT_EQ(extracted(latin).text, QString::fromUtf8("Café"));
}

// Each heading should be found and each look-alike sentence rejected, across Latin, Cyrillic and
// CJK scripts.
TEST(Documents, PlainTextHeadingsInTheLanguagesOfTheVoices) {
    // Each line stands alone after a blank line; the first column is a heading, the second a
    // sentence that starts like one.
    const struct {
        const char* heading;
        const char* sentence;
    } rows[] = {
        {"Kapitel 1", "Kapitel eins war lang, sagte niemand."},
        {"1. Kapitel: Der Anfang", "1. Kapitel und dann noch viel mehr Text in einem langen Satz"},
        {"Chapitre IV", "Chapitre après chapitre, la nuit tombait."},
        {"Capítulo 3 - La casa", "Capítulo tras capítulo, la casa crecía."},
        {"Capitolo 2", "Capitolo secondo fu scritto di notte."},
        {"Capítulo 7", "Capítulo nenhum foi escrito."},
        {"Hoofdstuk 5", "Hoofdstuk vijf is nooit geschreven."},
        {"Глава 1", "Глава семьи вернулся домой."},
        {"Часть II. Война", "Часть людей ушла."},
        {"Rozdział 3", "Rozdział ten był długi."},
        {"Kapitola 9", "Kapitola byla krátká."},
        {"Prolog", "Prolog war kurz, sagte sie."},
        {"第一章 风起", "第一次见面的时候，他很安静。"},
        {"第12回", "第12回目の会議は長かった。"},
        {"第三話　出会い",
         "第三者が見ていた。あれは長い話だった。とても長い話で、誰も最後まで聞かなかった。"},
    };
    // The blank lines make every heading and every sentence stand alone as a paragraph.
    QString text = QStringLiteral("Title\n\n");
    for (const auto& row : rows)
        text += QString::fromUtf8(row.heading) + "\nSome words.\n\n" +
                QString::fromUtf8(row.sentence) + "\n\n";
    QStringList found;
    // Calls the heading finder directly on a string, without any file.
    for (const Chapter& c : PlainTextHeadings(text))
        found << c.title;
    QStringList expected;
    for (const auto& row : rows)
        expected << QString::fromUtf8(row.heading).simplified();
    EXPECT_EQ(found, expected);
}

namespace {

// One refused file: its name (whose extension matters), how to write it, and the prefix its
// failure must start with.
struct Damaged {
    const char* name;
    std::function<void(const QString&)> write;
    const char* reason;
};

// Walks ZIP central directory entries, each with a fixed 46-byte header and the name length at
// offset 28, and rewrites the 32-bit little-endian uncompressed size of the named member. The
// local header keeps the true size. If the name is not found, the bytes come back unchanged.
QByteArray patchedCentralSize(QByteArray zip, const QByteArray& memberName, quint32 size) {
    // The central directory entry of the member: its uncompressed size at offset 24.
    qsizetype at = 0;
    while ((at = zip.indexOf("PK\x01\x02", at)) >= 0) {
        const quint16 nameLength = quint8(zip[at + 28]) | quint8(zip[at + 29]) << 8;
        if (zip.mid(at + 46, nameLength) == memberName) {
            for (int i = 0; i < 4; ++i)
                zip[at + 24 + i] = char((size >> (8 * i)) & 0xFF);
            return zip;
        }
        // Skips past this signature so the next search finds the following entry.
        at += 4;
    }
    return zip;
}

// An ASSERT failure here returns only from this helper; the calling test still runs on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// Every case must fail, leave the document text empty and give a failure starting with its reason.
TEST(Documents, DamagedFilesRefusedWithOneReason) {
    TestEnv env;
    const QList<Damaged> cases{
        {"notzip.epub", [](const QString& p) { writeBytes(p, "just some words"); },
         "the EPUB is damaged: it is not a zip file"},
        {"nocontainer.epub",
         [](const QString& p) {
             QList<ZipMember> m = EpubMembers(kBook, true, "T", "A");
             // Per the reason expected below, member 1 is META-INF/container.xml.
             m.removeAt(1);
             WriteZip(p, m);
         },
         "the EPUB is damaged: META-INF/container.xml is missing"},
        {"badopf.epub",
         [](const QString& p) {
             QList<ZipMember> m = EpubMembers(kBook, true, "T", "A");
             for (ZipMember& member : m)
                 if (member.first.endsWith(".opf"))
                     member.second.chop(20);
             WriteZip(p, m);
         },
         "the EPUB is damaged: OEBPS/content.opf is not well-formed XML"},
        {"bomb.epub",
         [](const QString& p) {
             QList<ZipMember> m = EpubMembers(kBook, true, "T", "A");
             // 40 MiB of spaces packs to a tiny fraction of its size, so the ratio limit refuses
             // it before the size limit would.
             m[2].second = QByteArray(40 * 1024 * 1024, ' ');
             WriteZip(p, m);
         },
         "the EPUB is refused as a zip bomb: OEBPS/text/part 1.xhtml unpacks to more than 100 "
         "times its packed size"},
        {"huge.epub",
         [&](const QString& p) {
             WriteZip(p, EpubMembers(kBook, true, "T", "A"));
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadOnly));
             // 0x80000000 bytes is 2,147,483,648, which the reason prints as 2.0 GB; only the
             // declared size is changed.
             writeBytes(p, patchedCentralSize(f.readAll(), "OEBPS/text/part 1.xhtml", 0x80000000u));
         },
         "the EPUB is refused: OEBPS/text/part 1.xhtml unpacks to 2.0 GB, more than 256 MB"},
        {"truncated.pdf", [](const QString& p) { writeBytes(p, "%PDF-1.4\n1 0 obj\n<< /Ty"); },
         "the PDF is damaged:"},
        {"notpdf.pdf", [](const QString& p) { writeBytes(p, "hello"); },
         "the PDF is damaged: it is not a PDF file"},
        {"scan.pdf",
         [](const QString& p) {
             // Two pages with no lines give a valid PDF with nothing to read.
             WritePdf(p, {{}, {}});
         },
         "the PDF has no text to read (a scanned document?)"},
        {"locked.pdf",
         [&](const QString& p) {
             const QString plain = env.path("open.pdf");
             WritePdf(plain, {{QStringLiteral("Secret words.")}});
             QProcess qpdf;
             // Needs qpdf on PATH; it encrypts with user password "user" and owner password
             // "owner" at 256 bits.
             qpdf.start("qpdf", {"--encrypt", "user", "owner", "256", "--", plain, p});
             ASSERT_TRUE(qpdf.waitForFinished(30000));
             ASSERT_EQ(qpdf.exitCode(), 0) << qpdf.readAllStandardError().toStdString();
         },
         "the PDF is password-protected"},
        {"bad.docx",
         [](const QString& p) {
             WriteZip(p, {{"[Content_Types].xml", "<Types/>"},
                          {"word/document.xml", "<w:document><w:body>"}});
         },
         "the DOCX is damaged: word/document.xml is not well-formed XML"},
        {"bad.odt",
         [](const QString& p) {
             WriteZip(p, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                          {"meta.xml", "<x/>"}});
         },
         "the ODT is damaged: content.xml is missing"},
        {"bad.fb2",
         [](const QString& p) {
             writeBytes(p, "<?xml version=\"1.0\"?><FictionBook><body><p>x</body>");
         },
         "the FB2 is damaged: it is not well-formed XML"},
        {"bad.html", [](const QString& p) { writeBytes(p, QByteArray("<html>\0\x01\x02", 9)); },
         "holds binary data, not text"},
        {"bad.md", [](const QString& p) { writeBytes(p, QByteArray("# x\0\x01", 5)); },
         "holds binary data, not text"},
        {"archive.zip",
         [](const QString& p) {
             WriteZip(p, {{"a.txt", "x"}});
         },
         "holds binary data, not text"},
        {"pipe.epub",
         [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         "is not a regular file"},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env.path(c.name);
        c.write(path);
        const Extraction e = ExtractDocument(path);
        EXPECT_FALSE(e.ok());
        // startsWith lets a reason carry extra detail after the fixed prefix.
        EXPECT_TRUE(e.failure.startsWith(QString::fromUtf8(c.reason))) << e.failure.toStdString();
        EXPECT_TRUE(e.document.text.isEmpty());
    }
}
