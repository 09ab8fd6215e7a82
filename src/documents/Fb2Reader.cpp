/*
 * Turns FictionBook XML into a Document in one streaming pass of QXmlStreamReader. ReadFb2 hands
 * title-info to readTitleInfo, which fills the title, the first author and the language and gets
 * the coverpage id through coverId. A later binary element with that id becomes the cover, so a
 * binary that comes before title-info is skipped. Text is collected into a TextBuilder only inside
 * a body that is not notes or comments. Block elements end a block at both their start and their
 * end, and a stack of open titles makes each section title a chapter at the section's depth.
 */
#include "DocumentError.h"
#include "Readers.h"
#include "TextBuilder.h"
#include "XmlLimits.h"

#include <QXmlStreamReader>

namespace lumivox::documents {

namespace {

// Table cells are not in this list; they are separated with cell() instead.
bool isBlock(QStringView name) {
    return name == u"p" || name == u"v" || name == u"subtitle" || name == u"text-author" ||
           name == u"empty-line" || name == u"stanza" || name == u"poem" || name == u"cite" ||
           name == u"epigraph" || name == u"title" || name == u"section" || name == u"tr" ||
           name == u"table";
}

// The id of the coverpage's picture ("#cover.jpg" names the binary "cover.jpg").
QString coverId(QXmlStreamReader& xml) {
    // Each child element is skipped once inspected, so the reader ends at the coverpage's end
    // element. The first image whose href starts with '#' wins, matched by local name so any
    // prefix on href matches. If no such image exists, the id stays empty.
    QString id;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"image" && id.isEmpty())
            for (const QXmlStreamAttribute& a : xml.attributes())
                if (a.name() == u"href" && a.value().startsWith(u'#'))
                    id = a.value().mid(1).toString();
        xml.skipCurrentElement();
    }
    return id;
}

// A later book-title or lang overwrites an earlier one. Only the first author with non-empty name
// parts is kept, joined in document order: a first-name A followed by a last-name B gives "A B".
void readTitleInfo(QXmlStreamReader& xml, Metadata& metadata, QString& cover) {
    while (xml.readNextStartElement()) {
        if (xml.name() == u"book-title") {
            metadata.title = xml.readElementText().simplified();
        } else if (xml.name() == u"author" && metadata.author.isEmpty()) {
            QStringList parts;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"first-name" || xml.name() == u"middle-name" ||
                    xml.name() == u"last-name" || xml.name() == u"nickname")
                    parts.append(xml.readElementText().simplified());
                else
                    xml.skipCurrentElement();
            }
            metadata.author = parts.join(u' ').simplified();
        } else if (xml.name() == u"lang") {
            metadata.language = xml.readElementText().simplified();
        } else if (xml.name() == u"coverpage") {
            cover = coverId(xml);
        } else {
            xml.skipCurrentElement();
        }
    }
}

} // namespace

// The bodies' text in order (the notes body left out), each section's title a chapter at the
// section's depth; metadata from the title-info.
Document ReadFb2(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    BoundEntities(xml);
    TextBuilder out;
    Document document;
    int sectionDepth = 0;
    int bodyDepth = 0;
    QList<qsizetype> titleStarts; // open <title> elements: -1 for a body's title
    QString cover;                // the id of the coverpage's binary
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (name == u"title-info") {
                readTitleInfo(xml, document.metadata, cover);
            } else if (name == u"binary" && !cover.isEmpty() && document.metadata.cover.isEmpty() &&
                       xml.attributes().value(QStringLiteral("id")) == cover) {
                // Base64 of at most the bound (4 characters for 3 bytes, and line breaks).
                const QString text = xml.readElementText();
                if (text.size() <= kMaxCoverBytes / 3 * 4 + kMaxCoverBytes / 16)
                    document.metadata.cover = CoverPicture(QByteArray::fromBase64(text.toLatin1()));
            } else if (name == u"document-info" || name == u"publish-info" ||
                       name == u"custom-info" || name == u"src-title-info" || name == u"binary" ||
                       (name == u"a" &&
                        xml.attributes().value(QStringLiteral("type")) == u"note")) {
                // Note links are skipped whole, so footnote markers never enter the text.
                xml.skipCurrentElement();
            } else if (name == u"body") {
                const QStringView kind = xml.attributes().value(QStringLiteral("name"));
                // Skipping a notes or comments body consumes all its elements, so none of them
                // reach the branches below. Any other body ends the builder's current section so
                // two bodies do not run together.
                if (kind == u"notes" || kind == u"comments")
                    xml.skipCurrentElement();
                else
                    ++bodyDepth, out.endSection();
            } else if (bodyDepth > 0) {
                // The depth is raised before a title is recorded: body > section > title gives
                // depth 1, and a section nested inside that gives 2.
                if (name == u"section")
                    ++sectionDepth;
                if (isBlock(name))
                    out.endBlock();
                if (name == u"td" || name == u"th")
                    out.cell(); // cells apart, as the other readers keep them
                // Title is a block, so endBlock has already run and blockStart is the title's
                // first character.
                if (name == u"title")
                    titleStarts.append(sectionDepth > 0 ? out.blockStart() : -1);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = xml.name();
            if (name == u"body")
                --bodyDepth;
            // The depth drops before this check, so a body's own end element and anything outside
            // the bodies skip the rest.
            if (bodyDepth == 0)
                continue;
            // The chapter is recorded before the section's depth drops at its end, so it takes the
            // depth of its own section.
            if (name == u"title" && !titleStarts.isEmpty()) {
                const qsizetype start = titleStarts.takeLast();
                if (start >= 0)
                    out.chapterFrom(start, sectionDepth);
            }
            if (name == u"section")
                --sectionDepth;
            if (isBlock(name))
                out.endBlock();
        } else if (token == QXmlStreamReader::Characters && bodyDepth > 0) {
            // The space between two inline elements ("hello <strong>world</strong>") is text;
            // the builder drops it at a block's edges.
            out.append(xml.text());
        }
    }
    // A parse error discards the partial text and throws instead of returning.
    if (xml.hasError())
        throw XmlFailure(xml, Format::Fb2, QString());
    document.text = std::move(out.text());
    document.chapters = std::move(out.chapters());
    return document;
}

} // namespace lumivox::documents
