/*
 * Writes one small document per format (EPUB, DOCX, FB2, PDF, Markdown), runs the lumivox program
 * on it with --text and compares what it prints. Each Case pairs a writer lambda with either the
 * exact standard output or the exact refusal reason. The loop at the end writes, runs and checks
 * the cases in turn, all in one TestEnv folder. The helpers build each format by hand: writeEpub
 * and writeDocx assemble zip packages through WriteZip, page, docxBody and fb2 wrap body markup in
 * a full XML document, and lines produces PDF text operators for WriteRawPdf. A last check reads
 * the Markdown file's metadata directly through ExtractDocument.
 */
#include "documents/Document.h"
#include "support/DocumentFixtures.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

#include <functional>
#include <gtest/gtest.h>
#include <QStringEncoder>

using namespace lumivox;
using namespace lumivox::fixtures;

// Each case is a document written here and what `lumivox --text` gives for it: its text on
// standard output, or its one reason on standard error.
namespace {

struct Case {
    const char* name;
    // The lambda gets its target path from the loop and must leave the finished file there before
    // the program runs.
    std::function<void(const QString& path)> write;
    QString text;               // expected standard output
    // An empty reason selects the success branch of the loop, so refusal cases leave text empty
    // and give the message here.
    QString reason = QString(); // or, when given, the reason the file is refused
};

// An EPUB of given manifest items (id, href, media type, extra attributes), their contents and
// a reading order of ids.
struct Item {
    // extra is pasted verbatim into the manifest item tag, which is how a case adds attributes
    // such as fallback.
    QString id, href, mediaType, extra;
    QByteArray content;
};
void writeEpub(const QString& path, const QList<Item>& items, const QStringList& spine) {
    // The mimetype member comes first, and container.xml always points at book.opf at the archive
    // root, so every href below is resolved from that root.
    QList<ZipMember> members{
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
         "full-path=\"book.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
         "</container>"}};
    QString manifest, order;
    for (const Item& item : items) {
        manifest += QStringLiteral("<item id=\"%1\" href=\"%2\" media-type=\"%3\" %4/>")
                        .arg(item.id, item.href, item.mediaType, item.extra);
        // Each item's content is stored under its own href, so the manifest and the archive agree
        // by construction.
        members.append({item.href, item.content});
    }
    for (const QString& id : spine)
        order += QStringLiteral("<itemref idref=\"%1\"/>").arg(id);
    // The package document is appended last, built from the manifest and spine strings gathered
    // above.
    members.append(
        {"book.opf", QStringLiteral("<?xml version=\"1.0\"?><package "
                                    "xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                                    "<metadata/><manifest>%1</manifest><spine>%2</spine></package>")
                         .arg(manifest, order)
                         .toUtf8()});
    WriteZip(path, members);
}

// Wraps body markup in a complete XHTML page with a fixed one-letter title; the expected outputs
// show that the title is not read as text.
QByteArray page(const QString& body) {
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><html "
            "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" +
            body + "</body></html>")
        .toUtf8();
}

// The length is passed explicitly because the literal holds NUL bytes; without 39 the QByteArray
// would stop at the first NUL.
const QByteArray kJpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0 Photoshop 3.0 8BIM",
                       39);

// DOCX parts: a document body in the WordprocessingML namespace and the package around it.
QByteArray docxBody(const QString& body, const QString& doctype = QString()) {
    // doctype lands between the XML declaration and the root element, where a DOCTYPE must stand;
    // the mc namespace is declared so bodies can use AlternateContent.
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doctype +
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
            "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>" +
            body + "</w:body></w:document>")
        .toUtf8();
}
// mainName appears in both the content-types override and the root relationship target, with a
// leading slash, so the reader has to find the main part through these rather than by a fixed
// name; the tracked case uses word/main.xml.
void writeDocx(const QString& path, const QByteArray& main, const QString& mainName) {
    const QByteArray types =
        "<?xml version=\"1.0\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
        "PartName=\"/" +
        mainName.toUtf8() +
        "\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"/" +
        mainName.toUtf8() + "\"/></Relationships>";
    WriteZip(path, {{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {mainName, main}});
}

// A DOCTYPE with one long entity and a body that names it a hundred thousand times.
QString amplifying(QString& references) {
    // Worked number: 100,000 references to a 3,000-character entity would expand to 300,000,000
    // characters, which the DOCX and FB2 cases expect to be refused.
    references = QString("&e;").repeated(100000);
    return "<!DOCTYPE d [<!ENTITY e \"" + QString(3000, u'x') + "\">]>";
}

// Same shape as docxBody, for FictionBook: one body with one section, and the doctype placed
// before the root.
QByteArray fb2(const QString& body, const QString& doctype = QString()) {
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doctype +
            "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><body><section>" +
            body + "</section></body></FictionBook>")
        .toUtf8();
}

// ASSERT_* macros return from this void function on failure, so a failed open skips the write
// instead of ending the whole test.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Lines of 11-point Helvetica from (x, y) down, 14 points apart.
QByteArray lines(int x, int y, const QStringList& texts) {
    // Each text is its own BT/ET object at an absolute Td position and is written as Latin-1 bytes
    // inside a PDF literal string.
    QByteArray content;
    for (const QString& t : texts) {
        content += "BT /F1 11 Tf " + QByteArray::number(x) + " " + QByteArray::number(y) + " Td (" +
                   t.toLatin1() + ") Tj ET\n";
        // Example: lines(72, 700, three texts) places them at y 700, 686 and 672.
        y -= 14;
    }
    return content;
}

} // namespace

TEST(DocumentReaders, TextModeShowsWhatEachReaderHandsOver) {
    test::TestEnv env;
    const QList<Case> cases{
        {"pictures-and-fallback.epub",
         [](const QString& p) {
             // The spine lists the photo, font, drawing and SVG but not said.xhtml. The expected
             // text shows that the JPEG and font add nothing, the PNG is replaced by its fallback
             // page, and the SVG gives its text element but not its title. Spine items are
             // separated by a blank line.
             writeEpub(p,
                       {{"one", "one.xhtml", "application/xhtml+xml", "",
                         page("<p>Once there was a cat.</p>")},
                        {"photo", "photo.jpg", "image/jpeg", "", kJpeg},
                        {"font", "f.otf", "font/otf", "", "OTTO\0\0\0\0"},
                        {"drawing", "d.png", "image/png", "fallback=\"said\"", "\x89PNG\r\n"},
                        {"said", "said.xhtml", "application/xhtml+xml", "",
                         page("<p>The cat slept.</p>")},
                        {"svg", "s.svg", "image/svg+xml", "",
                         "<svg xmlns=\"http://www.w3.org/2000/svg\"><title>A drawing</title>"
                         "<text x=\"1\" y=\"2\">The end.</text></svg>"}},
                       {"one", "photo", "font", "drawing", "svg"});
         },
         "Once there was a cat.\n\nThe cat slept.\n\nThe end.\n"},
        {"picture-book.epub",
         [](const QString& p) {
             // Two images and no text: the reader refuses the book with its reason instead of
             // printing nothing.
             writeEpub(
                 p,
                 {{"a", "a.jpg", "image/jpeg", "", kJpeg}, {"b", "b.jpg", "image/jpeg", "", kJpeg}},
                 {"a", "b"});
         },
         {},
         "the EPUB has no text to read (a picture book?)"},
        {"ruby.epub",
         [](const QString& p) {
             // The rp and rt annotations are expected to vanish, leaving the base characters. The
             // undeclared entity &lol9; leaves nothing, and the whitespace around it collapses to
             // one space.
             writeEpub(p,
                       {{"r", "r.xhtml", "application/xhtml+xml", "",
                         page(QString::fromUtf8("<p><ruby>漢<rp>(</rp><rt>kan</rt><rp>)</rp>"
                                                "</ruby>字 Start &lol9; end</p>"))}},
                       {"r"});
         },
         QString::fromUtf8("漢字 Start end\n")},
        {"encodings.epub",
         [](const QString& p) {
             // WriteBom puts a little-endian byte-order mark first; the declaration's
             // encoding="UTF-16" does not give the byte order.
             QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
             const QByteArray wide = utf16(QString::fromUtf8(
                 "<?xml version=\"1.0\" encoding=\"UTF-16\"?><html "
                 "xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Grüße aus Köln.</p></body>"
                 "</html>"));
             // The three pages name their encodings three ways: a byte-order mark, an XML
             // declaration, and an HTML meta charset with no XML declaration.
             const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><html "
                                       "xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Caf\xE9 "
                                       "cr\xE8me.</p></body></html>";
             const QByteArray meta = "<html><head><meta charset=\"windows-1252\"/></head><body>"
                                     "<p>Na\xEFve \x93quotes\x94.</p></body></html>";
             writeEpub(p,
                       {{"w", "w.xhtml", "application/xhtml+xml", "", wide},
                        {"l", "l.xhtml", "application/xhtml+xml", "", latin1},
                        {"m", "m.xhtml", "application/xhtml+xml", "", meta}},
                       {"w", "l", "m"});
         },
         QString::fromUtf8("Grüße aus Köln.\n\nCafé crème.\n\nNaïve “quotes”.\n")},
        {"tracked.docx",
         [](const QString& p) {
             // The expected lines show several rules. Moved-away text (moveFrom) and deleted text
             // are dropped, and only one branch of AlternateContent is read. noBreakHyphen becomes
             // "-", softHyphen joins its word, and a drop-cap paragraph joins the paragraph after
             // it.
             writeDocx(
                 p,
                 docxBody(
                     "<w:p><w:r><w:t>Moved here.</w:t></w:r></w:p>"
                     "<w:p><w:moveFrom><w:r><w:t>Moved here.</w:t></w:r></w:moveFrom>"
                     "<w:r><w:t xml:space=\"preserve\">Kept </w:t></w:r><w:del><w:r><w:delText>"
                     "gone</w:delText></w:r></w:del><w:r><w:t>words.</w:t></w:r></w:p>"
                     "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:t>In a "
                     "box.</w:t></mc:Choice><mc:Fallback><w:t>In a box.</w:t></mc:Fallback>"
                     "</mc:AlternateContent></w:r></w:p>"
                     "<w:p><w:r><w:t>Call 555</w:t><w:noBreakHyphen/><w:t>0199 "
                     "any</w:t><w:softHyphen/><w:t>time.</w:t></w:r></w:p>"
                     "<w:p><w:pPr><w:framePr w:dropCap=\"drop\" w:lines=\"3\"/></w:pPr><w:r>"
                     "<w:t>D</w:t></w:r></w:p><w:p><w:r><w:t>rop caps join.</w:t></w:r></w:p>"),
                 "word/main.xml");
         },
         "Moved here.\nKept words.\nIn a box.\nCall 555-0199 anytime.\nDrop caps join.\n"},
        {"amplified.docx",
         [](const QString& p) {
             // references is filled by amplifying before it is pasted into the run.
             QString references;
             const QString doctype = amplifying(references);
             writeDocx(p, docxBody("<w:p><w:r><w:t>" + references + "</w:t></w:r></w:p>", doctype),
                       "word/document.xml");
         },
         {},
         "the DOCX expands to more text than it can hold: refused"},
        {"amplified.fb2",
         [](const QString& p) {
             QString references;
             const QString doctype = amplifying(references);
             // FB2 is written as plain XML bytes, not as a zip package.
             writeBytes(p, fb2("<p>" + references + "</p>", doctype));
         },
         {},
         "the FB2 expands to more text than it can hold: refused"},
        {"inline-and-table.fb2",
         [](const QString& p) {
             // Inline strong and emphasis stay on the paragraph's line; table rows become lines
             // whose cells are separated by tabs.
             writeBytes(p, fb2("<p>hello <strong>world</strong> <emphasis>again</emphasis></p>"
                               "<table><tr><th>Year</th><th>Rain</th></tr><tr><td>12</td>"
                               "<td>12</td></tr></table>"));
         },
         "hello world again\nYear\tRain\n12\t12\n"},
        {"two-columns.pdf",
         [](const QString& p) {
             // Both columns begin at y 700, at x 72 and 320. The expected text reads the left
             // column whole before the right, and joins words split at a line end ("com-" +
             // "pilers").
             WriteRawPdf(p,
                         {{lines(72, 700,
                                 {"The left column starts here and the com-",
                                  "pilers run all night long to make", "the programs we need."}) +
                           lines(320, 700,
                                 {"The right column has its own infor-", "mation that nobody mixes",
                                  "with the left one."})}});
         },
         "The left column starts here and the compilers run all night long to make the programs "
         "we need.\nThe right column has its own information that nobody mixes with the left "
         "one.\n"},
        {"running-heads.pdf",
         [](const QString& p) {
             QList<RawPage> pages;
             // Pages carry numbers 19 to 24. The heading stands at y 760 with the number after the
             // word on odd pages and before it on even ones, the body at y 600 and the bare number
             // at y 40. The expected output keeps only the body lines.
             for (int page = 1; page <= 6; ++page) {
                 const QString head = page % 2 == 0 ? QString("%1 FREE CULTURE").arg(page + 18)
                                                    : QString("PIRACY %1").arg(page + 18);
                 pages.append({lines(72, 760, {head}) +
                               lines(72, 600, {QString("Words of page %1.").arg(page)}) +
                               lines(300, 40, {QString::number(page + 18)})});
             }
             WriteRawPdf(p, pages);
         },
         "Words of page 1.\nWords of page 2.\nWords of page 3.\nWords of page 4.\nWords of page "
         "5.\nWords of page 6.\n"},
        {"sonnets.pdf",
         [](const QString& p) {
             QList<RawPage> pages;
             // Unlike the running heads, each page's top line differs, and the expected text keeps
             // all of them.
             for (const int n : {18, 29, 55, 116})
                 pages.append({lines(72, 760, {QString("Sonnet %1").arg(n)}) +
                               lines(72, 600, {QString("The words of sonnet %1.").arg(n)})});
             WriteRawPdf(p, pages);
         },
         "Sonnet 18\nThe words of sonnet 18.\nSonnet 29\nThe words of sonnet 29.\nSonnet 55\nThe "
         "words of sonnet 55.\nSonnet 116\nThe words of sonnet 116.\n"},
        {"same-line-on-every-page.pdf",
         [](const QString& p) {
             // The same line on all four rotated pages is printed four times, so text repeated on
             // every page is not dropped for that reason alone.
             const RawPage hello{lines(210, 370, {"Hello world"}), "/Rotate 90"};
             WriteRawPdf(p, {hello, hello, hello, hello});
         },
         "Hello world\nHello world\nHello world\nHello world\n"},
        {"turned-and-shifted.pdf",
         [](const QString& p) {
             // The second page's box starts far from the origin, where its words are.
             WriteRawPdf(
                 p, {{lines(72, 500,
                            {"A page turned on its side, its words go on", "over a break of pa-"}),
                      "/Rotate 90"},
                     {lines(5072, 5700, {"ges and are read."}), "", "5000 5000 5612 5792"}});
         },
         "A page turned on its side, its words go on over a break of pages and are read.\n"},
        {"front-matter.md",
         [](const QString& p) {
             // The YAML block between the --- lines is left out of the text, and the heading's #
             // mark is dropped.
             writeBytes(p, "---\ntitle: \"Field Notes\"\nauthor: Ann\n---\n\n# Day One\n\nRain.\n");
         },
         "Day One\nRain.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env.path(c.name);
        c.write(path);
        // RunLumivox runs the built program with these arguments and returns its exit status and
        // both output streams.
        const test::ProgramResult r = test::RunLumivox(env, {"--text", path});
        if (c.reason.isEmpty()) {
            // Standard error is printed when the status fails, so an unexpected refusal shows its
            // reason.
            EXPECT_EQ(r.status, 0) << r.err.constData();
            EXPECT_EQ(QString::fromUtf8(r.out), c.text);
        } else {
            // A refusal exits with 1 and prints exactly one line: program name, full path, then
            // reason.
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(QString::fromUtf8(r.err),
                      "lumivox: cannot read " + path + ": " + c.reason + "\n");
        }
    }
    // The front matter's title names the document.
    EXPECT_EQ(documents::ExtractDocument(env.path("front-matter.md")).document.metadata.title,
              "Field Notes");
}
