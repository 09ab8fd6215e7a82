/*
 * Writes test documents: EPUB, DOCX and ODT as zip archives through QuaZip, PDFs either painted
 * with QPainter on a QPdfWriter or assembled object by object, and zlib streams that inflate to
 * far more than they hold. Every step that can fail goes through require, which throws
 * std::runtime_error so a test stops at the failing step. The zip formats all end in WriteZip,
 * which stores the first member and deflates the rest; that is why the EPUB and ODT writers put
 * their mimetype first. WriteOutlinedPdf and WriteRawPdf fill a list whose index i holds object i
 * + 1, then pass it to WritePdfObjects for numbering, offsets and trailer.
 */
#include "DocumentFixtures.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <stdexcept>
#include <zlib.h>

namespace lumivox::fixtures {

namespace {

// Escapes &, <, > and " so section text cannot break the generated XML.
QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Turns any failed step into an exception whose message names the step.
void require(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

} // namespace

void WriteZip(const QString& path, const QList<ZipMember>& members) {
    QuaZip zip(path);
    require(zip.open(QuaZip::mdCreate), "zip create");
    bool first = true;
    for (const ZipMember& member : members) {
        QuaZipFile file(&zip);
        // Method 0 with level 0 stores the first member; every later one is deflated at the
        // default level.
        const bool stored = first;
        require(file.open(QIODevice::WriteOnly, QuaZipNewInfo(member.first), nullptr, 0,
                          stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION),
                "zip member");
        // A short write throws; close() then finishes the member, and its error is checked before
        // the next member opens.
        require(file.write(member.second) == member.second.size(), "zip write");
        file.close();
        require(file.getZipError() == 0, "zip close member");
        first = false;
    }
    zip.close();
    require(zip.getZipError() == 0, "zip close");
}

QList<ZipMember> EpubMembers(const QList<Section>& sections, bool epub3, const QString& title,
                             const QString& author) {
    QList<ZipMember> members;
    members.append({QStringLiteral("mimetype"), QByteArray("application/epub+zip")});
    members.append({QStringLiteral("META-INF/container.xml"), QByteArray(R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
 <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>)")});
    QString manifest, spine, nav, ncx;
    for (int i = 0; i < sections.size(); ++i) {
        // For i = 0: id s1, member text/part 1.xhtml, href text/part%201.xhtml; arg fills %1, the
        // lowest marker, and leaves %20 as text, so hrefs carry a percent-encoded space that a
        // reader must decode to find the member.
        const QString id = QStringLiteral("s%1").arg(i + 1);
        const QString file = QStringLiteral("text/part %1.xhtml").arg(i + 1);
        const QString href = QStringLiteral("text/part%20%1.xhtml").arg(i + 1);
        manifest +=
            QStringLiteral("<item id=\"%1\" href=\"%2\" media-type=\"application/xhtml+xml\"/>\n")
                .arg(id, href);
        spine += QStringLiteral("<itemref idref=\"%1\"/>\n").arg(id);
        const QString tocTitle = QStringLiteral("Contents: ") + sections[i].title;
        // The href goes in first and the title last; the later arg calls fill %2 and %3, which are
        // lower than the %20 the href brought in, and a '%' in the title is never read as a
        // marker.
        nav += QStringLiteral("<li><a href=\"%1#h%2\">%3</a></li>\n")
                   .arg(href)
                   .arg(i + 1)
                   .arg(escaped(tocTitle));
        // playOrder and the #h anchor share the 1-based section number; the two-argument arg fills
        // title and href in one pass.
        ncx += QStringLiteral("<navPoint id=\"n%1\" playOrder=\"%1\"><navLabel><text>%2</text>"
                              "</navLabel><content src=\"%3#h%1\"/></navPoint>\n")
                   .arg(i + 1)
                   .arg(escaped(tocTitle), href);
        QString body =
            QStringLiteral("<h1 id=\"h%1\">%2</h1>\n").arg(i + 1).arg(escaped(sections[i].title));
        // Each paragraph ends with a noteref to fn(i + 10), the aside appended after the
        // paragraphs: section 0 links #fn10, and its page-break marker reads 10.
        for (const QString& p : sections[i].paragraphs)
            body +=
                QStringLiteral("<p>") + escaped(p) +
                QStringLiteral("<a epub:type=\"noteref\" href=\"#fn%1\">%1</a></p>\n").arg(i + 10);
        // Noise a reader must not speak: a script, a style, a footnote marker and its note,
        // a page-break marker.
        body += QStringLiteral(
                    "<script>var hidden = 'do not read';</script><style>p { color: red; }</style>"
                    "<p><span epub:type=\"pagebreak\" title=\"%1\">%1</span></p>"
                    "<aside epub:type=\"footnote\" id=\"fn%1\"><p>A footnote nobody "
                    "hears.</p></aside>\n")
                    .arg(i + 10);
        const QString xhtml =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                           "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                           "xmlns:epub=\"http://www.idpf.org/2007/ops\">"
                           "<head><title>%1</title></head><body>\n%2</body></html>")
                .arg(escaped(sections[i].title), body);
        // The member path keeps the raw space that the manifest's href encodes.
        members.append({QStringLiteral("OEBPS/") + file, xhtml.toUtf8()});
    }
    // EPUB 3 lists a nav document marked properties="nav"; EPUB 2 lists the NCX, which the spine
    // then names with toc="ncx".
    if (epub3)
        manifest += QStringLiteral("<item id=\"nav\" href=\"nav.xhtml\" "
                                   "media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n");
    else
        manifest += QStringLiteral(
            "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n");
    // Filled in one pass, so markup or a '%' inside the inserted manifest and spine is not
    // rescanned.
    const QString opf =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"%1\" "
                       "unique-identifier=\"id\">"
                       "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier "
                       "id=\"id\">x</dc:identifier>"
                       "<dc:title>%2</dc:title><dc:creator>%3</dc:creator><dc:language>en</"
                       "dc:language></metadata>"
                       "<manifest>\n%4</manifest><spine%5>\n%6</spine></package>")
            .arg(epub3 ? QStringLiteral("3.0") : QStringLiteral("2.0"), escaped(title),
                 escaped(author), manifest, epub3 ? QString() : QStringLiteral(" toc=\"ncx\""),
                 spine);
    members.append({QStringLiteral("OEBPS/content.opf"), opf.toUtf8()});
    if (epub3)
        members.append(
            {QStringLiteral("OEBPS/nav.xhtml"),
             QStringLiteral(
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                 "xmlns:epub=\"http://www.idpf.org/2007/ops\">"
                 "<head><title>Nav</title></head><body>"
                 "<nav epub:type=\"toc\"><ol>\n%1</ol></nav>"
                 "<nav epub:type=\"page-list\"><ol><li><a href=\"x.xhtml\">7</a></li></ol></nav>"
                 "</body></html>")
                 .arg(nav)
                 .toUtf8()});
    else
        members.append(
            {QStringLiteral("OEBPS/toc.ncx"),
             QStringLiteral(
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">"
                 "<head/><docTitle><text>T</text></docTitle><navMap>\n%1</navMap></ncx>")
                 .arg(ncx)
                 .toUtf8()});
    return members;
}

void WriteEpub(const QString& path, const QList<Section>& sections, bool epub3,
               const QString& title, const QString& author) {
    WriteZip(path, EpubMembers(sections, epub3, title, author));
}

void WriteDocx(const QString& path, const QList<Section>& sections) {
    QString body;
    for (const Section& s : sections) {
        body +=
            QStringLiteral(
                "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>%1</w:t></w:r></w:p>")
                .arg(escaped(s.title));
        for (const QString& p : s.paragraphs) {
            // Each paragraph in two runs, the space kept at the run boundary.
            const qsizetype half = p.indexOf(u' ') + 1;
            // Between the two text runs sit a footnote reference and deleted text, both outside
            // w:t.
            body += QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">%1</w:t></w:r>"
                                   "<w:r><w:footnoteReference w:id=\"1\"/></w:r>"
                                   "<w:r><w:delText>deleted words</w:delText></w:r>"
                                   "<w:r><w:t>%2</w:t></w:r></w:p>")
                        .arg(escaped(p.left(half)), escaped(p.mid(half)));
        }
    }
    // One table follows all sections, with two cells of fixed text.
    body += QStringLiteral("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Cell A</w:t></w:r></w:p></w:tc>"
                           "<w:tc><w:p><w:r><w:t>Cell B</w:t></w:r></w:p></w:tc></w:tr></w:tbl>");
    const QString document =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:body>%1</w:body></w:document>")
            .arg(body);
    // Core properties give the title, creator and language de-DE, none of which appear in the
    // body.
    const QByteArray core = R"(<?xml version="1.0" encoding="UTF-8"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:title>A Word Document</dc:title><dc:creator>Wanda Word</dc:creator><dc:language>de-DE</dc:language></cp:coreProperties>)";
    // Only the main document part gets a content type override.
    const QByteArray types = R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
    WriteZip(path, {{QStringLiteral("[Content_Types].xml"), types},
                    {QStringLiteral("word/document.xml"), document.toUtf8()},
                    {QStringLiteral("docProps/core.xml"), core}});
}

void WriteOdt(const QString& path, const QList<Section>& sections) {
    QString body;
    for (const Section& s : sections) {
        body +=
            QStringLiteral("<text:h text:outline-level=\"1\">%1</text:h>").arg(escaped(s.title));
        for (const QString& p : s.paragraphs)
            body += QStringLiteral(
                        "<text:p>%1<text:note "
                        "text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
                        "<text:note-body><text:p>A "
                        "note.</text:p></text:note-body></text:note></text:p>")
                        .arg(escaped(p));
    }
    body += QStringLiteral(
        "<table:table><table:table-row><table:table-cell><text:p>Cell A</text:p></table:table-cell>"
        "<table:table-cell><text:p>Cell "
        "B</text:p></table:table-cell></table:table-row></table:table>");
    const QString content =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<office:document-content "
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "office:version=\"1.2\">"
            "<office:body><office:text>%1</office:text></office:body></office:document-content>")
            .arg(body);
    const QByteArray meta = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" office:version="1.2">
<office:meta><dc:title>An Open Document</dc:title><meta:initial-creator>Otto Open</meta:initial-creator><dc:language>fr</dc:language></office:meta></office:document-meta>)";
    // mimetype comes first, so WriteZip stores it uncompressed.
    WriteZip(path,
             {{QStringLiteral("mimetype"), QByteArray("application/vnd.oasis.opendocument.text")},
              {QStringLiteral("content.xml"), content.toUtf8()},
              {QStringLiteral("meta.xml"), meta}});
}

void WritePdf(const QString& path, const QList<QStringList>& pages, const QString& header,
              const QString& footer) {
    QPdfWriter writer(path);
    // At 72 dpi one drawing unit is one point: the header sits at y 30, lines start at 60 and step
    // 16, and the footer sits at (280, 800).
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("A Printed Document"));
    writer.setCreator(QStringLiteral("Lumivox tests"));
    QPainter painter;
    require(painter.begin(&writer), "pdf painter");
    painter.setFont(QFont(QStringLiteral("Liberation Serif"), 12));
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        int y = 60;
        if (!header.isEmpty())
            painter.drawText(60, 30, header.contains(u'%') ? header.arg(i + 1) : header);
        for (const QString& line : pages[i]) {
            painter.drawText(60, y, line);
            y += 16;
        }
        if (!footer.isEmpty())
            painter.drawText(280, 800, footer.arg(i + 1));
    }
    painter.end();
}

void WriteOutlinedPdf(const QString& path, const QList<Section>& sections) {
    // Objects: 1 catalog, 2 pages, 3 font, 4 outlines, then per section a page, its content
    // and its outline item.
    const int n = int(sections.size());
    // Object i + 1 sits at index i. With two sections: pages 5 and 8, contents 6 and 9, outline
    // items 7 and 10, ten objects in all.
    QList<QByteArray> objects(4 + 3 * n);
    const auto pageId = [](int i) { return 5 + 3 * i; };
    QByteArray kids;
    for (int i = 0; i < n; ++i)
        kids += QByteArray::number(pageId(i)) + " 0 R ";
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R /PageMode /UseOutlines >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n) + " >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // The outline root's First and Last are the first and last sections' items, each at pageId +
    // 2.
    objects[3] = "<< /Type /Outlines /First " + QByteArray::number(pageId(0) + 2) + " 0 R /Last " +
                 QByteArray::number(pageId(n - 1) + 2) + " 0 R /Count " + QByteArray::number(n) +
                 " >>";
    for (int i = 0; i < n; ++i) {
        // The title is drawn at 14 pt from (72, 720), then one 11-pt line per paragraph from y 690
        // down in steps of 16, all as Latin-1 bytes.
        QByteArray stream = "BT /F1 14 Tf 72 720 Td (" + sections[i].title.toLatin1() + ") Tj ET\n";
        int y = 690;
        for (const QString& p : sections[i].paragraphs) {
            stream +=
                "BT /F1 11 Tf 72 " + QByteArray::number(y) + " Td (" + p.toLatin1() + ") Tj ET\n";
            y -= 16;
        }
        // pageId(i) - 1 is the index of object pageId(i); its contents are object pageId(i) + 1,
        // stored at index pageId(i).
        objects[pageId(i) - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources "
                                 "<< /Font << /F1 3 0 R >> >> /Contents " +
                                 QByteArray::number(pageId(i) + 1) + " 0 R >>";
        objects[pageId(i)] = "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" +
                             stream + "endstream";
        // Each item jumps to the top of its page and links its neighbours through Prev and Next,
        // so the items form one chain under object 4.
        QByteArray item = "<< /Title (Outline: " + sections[i].title.toLatin1() +
                          ") /Parent 4 0 R /Dest [" + QByteArray::number(pageId(i)) +
                          " 0 R /XYZ 0 792 0]";
        if (i > 0)
            item += " /Prev " + QByteArray::number(pageId(i - 1) + 2) + " 0 R";
        if (i + 1 < n)
            item += " /Next " + QByteArray::number(pageId(i + 1) + 2) + " 0 R";
        objects[pageId(i) + 1] = item + " >>";
    }
    WritePdfObjects(path, objects);
}

void WritePdfObjects(const QString& path, const QList<QByteArray>& objects) {
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Each object's byte offset is taken before it is appended, for the cross-reference table.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Entry 0 is the free-list head; every entry is 20 bytes: a 10-digit offset, a 5-digit
    // generation and a type, as the xref format needs.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // Size counts object 0 as well; startxref gives the offset of the xref keyword.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    require(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size(), "pdf write");
}

void WriteRawPdf(const QString& path, const QList<RawPage>& pages) {
    // Objects: 1 catalog, 2 pages, 3 font, then per page the page and its content.
    const int n = int(pages.size());
    // n pages give 3 + 2n objects: page i is object 4 + 2i at index 3 + 2i, and its contents are
    // object 5 + 2i at index 4 + 2i.
    QList<QByteArray> objects(3 + 2 * n);
    QByteArray kids;
    for (int i = 0; i < n; ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n) + " >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                 "/WinAnsiEncoding >>";
    for (int i = 0; i < n; ++i) {
        const RawPage& page = pages[i];
        // mediaBox and extra are pasted verbatim, so a test can give any box or add entries such
        // as /Rotate.
        objects[3 + 2 * i] = "<< /Type /Page /Parent 2 0 R /MediaBox [" + page.mediaBox +
                             "] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                             QByteArray::number(5 + 2 * i) + " 0 R " + page.extra + " >>";
        // /Length counts only the content bytes; the newline before endstream lies outside it.
        objects[4 + 2 * i] = "<< /Length " + QByteArray::number(page.content.size()) +
                             (page.deflated ? " /Filter /FlateDecode" : "") + " >>\nstream\n" +
                             page.content + "\nendstream";
    }
    WritePdfObjects(path, objects);
}

QByteArray DeflatedRepeat(const QByteArray& prefix, char fill, qint64 megabytes,
                          const QByteArray& suffix) {
    // Raw deflate pieces, each from a fresh compressor and ended by a flush that leaves it
    // byte-aligned: a piece that starts with a literal decodes the same wherever it stands.
    const auto piece = [](const QByteArray& data, int flush) {
        // Level 9, memory level 9 and window bits -15 give raw deflate, with no zlib header or
        // trailer.
        z_stream z{};
        require(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK, "deflate");
        // The buffer exceeds deflateBound, so one deflate call takes all the input; require checks
        // that none is left over.
        QByteArray out(int(deflateBound(&z, uLong(data.size())) + 64), Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        z.avail_in = uInt(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        require(deflate(&z, flush) != Z_STREAM_ERROR && z.avail_in == 0, "deflate piece");
        out.truncate(qsizetype(z.total_out));
        deflateEnd(&z);
        return out;
    };
    const QByteArray chunk(1024 * 1024, fill);
    // The 1 MiB chunk is compressed once and its bytes repeated megabytes times, so the
    // uncompressed data is never held whole.
    const QByteArray packedChunk = piece(chunk, Z_SYNC_FLUSH);
    // The Adler-32 of the whole uncompressed data is built piece by piece: prefix, then each
    // chunk, then suffix, joined with adler32_combine.
    uLong adler =
        adler32(1, reinterpret_cast<const Bytef*>(prefix.constData()), uInt(prefix.size()));
    const uLong chunkAdler =
        adler32(1, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()));
    // The raw pieces carry no header, so the zlib header goes first.
    QByteArray stream("\x78\x9C");
    stream += piece(prefix, Z_SYNC_FLUSH);
    for (qint64 i = 0; i < megabytes; ++i) {
        stream += packedChunk;
        adler = adler32_combine(adler, chunkAdler, z_off_t(chunk.size()));
    }
    // Z_FINISH ends the last piece with a final block, so the stream ends after the suffix.
    stream += piece(suffix, Z_FINISH);
    adler = adler32_combine(
        adler, adler32(1, reinterpret_cast<const Bytef*>(suffix.constData()), uInt(suffix.size())),
        z_off_t(suffix.size()));
    // A zlib stream ends with the Adler-32 checksum, most significant byte first.
    for (const int shift : {24, 16, 8, 0})
        stream += char((adler >> shift) & 0xFF);
    return stream;
}

} // namespace lumivox::fixtures
