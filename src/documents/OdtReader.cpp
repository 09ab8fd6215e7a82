/*
 * Reads an OpenDocument text file into a Document. content.xml is streamed from the zip with
 * QXmlStreamReader. inText, paragraphDepth, tableDepth, firstCell and the open heading's start and
 * level decide which characters count and where blocks, cells and chapters fall. Malformed XML
 * raises an error through damaged after the loop. Metadata comes from meta.xml once the text is
 * done.
 */
#include "DocumentError.h"
#include "Readers.h"
#include "TextBuilder.h"
#include "XmlLimits.h"
#include "ZipArchive.h"

#include <QXmlStreamReader>

namespace lumivox::documents {

namespace {

const QString kOdt = QStringLiteral("ODT");

// Elements match by local name only. initial-creator overrides creator whichever comes first in
// the file.
Metadata metaProperties(const QByteArray& metaXml) {
    Metadata metadata;
    QString initialCreator;
    QXmlStreamReader xml(metaXml);
    BoundEntities(xml);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"title")
            metadata.title = xml.readElementText().simplified();
        else if (xml.name() == u"initial-creator")
            initialCreator = xml.readElementText().simplified();
        else if (xml.name() == u"creator")
            metadata.author = xml.readElementText().simplified();
        else if (xml.name() == u"language")
            metadata.language = xml.readElementText().simplified();
    }
    if (!initialCreator.isEmpty())
        metadata.author = initialCreator;
    return metadata;
}

} // namespace

// Paragraphs and list items in order, text:h headings as chapters, table rows as lines with
// their cells separated by tabs; notes, annotations and tracked deletions are left out.
Document ReadOdt(const QString& path) {
    ZipArchive zip(path, kOdt);
    const QString content = QStringLiteral("content.xml");
    QXmlStreamReader xml(zip.read(content));
    BoundEntities(xml);
    TextBuilder out;
    // Only content inside office:text is read; style and font declarations before it never reach
    // the builder.
    bool inText = false;
    // Characters count only while a p or h is open, so whitespace between rows, cells or list
    // elements is not read.
    int paragraphDepth = 0, tableDepth = 0;
    bool firstCell = true;
    // -1 means no heading is open.
    qsizetype headingStart = -1;
    int headingLevel = 1;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            // The namespace test tells office:text apart from elements of the text namespace that
            // share the local name.
            if (name == u"text" && xml.namespaceUri().contains(u"office")) {
                inText = true;
            } else if (!inText) {
                continue;
            } else if (name == u"note" || name == u"annotation" || name == u"tracked-changes" ||
                       name == u"sequence-decls") {
                // skipCurrentElement consumes through the matching end tag, so the end branch
                // never sees these elements and the depth counters stay balanced.
                xml.skipCurrentElement();
            } else if (name == u"h") {
                headingStart = out.blockStart();
                // A missing or zero outline level reads as 0 and is raised to 1.
                headingLevel = std::max(
                    1, xml.attributes().value(QStringLiteral("text:outline-level")).toInt());
                ++paragraphDepth;
            } else if (name == u"p") {
                // Inside a table, paragraphs do not end the block, so a row's cells stay on one
                // line.
                if (tableDepth == 0)
                    out.endBlock();
                ++paragraphDepth;
            } else if (name == u"s") {
                // One space, whatever the element's attributes say.
                out.append(u" ");
            } else if (name == u"tab") {
                out.append(u" ");
            } else if (name == u"line-break") {
                out.lineBreak();
            } else if (name == u"table") {
                out.endBlock();
                ++tableDepth;
            } else if (name == u"table-row") {
                out.endBlock();
                firstCell = true;
            } else if (name == u"table-cell") {
                // Separators go only between cells: a row A, B, C becomes A, cell, B, cell, C.
                if (!firstCell)
                    out.cell();
                firstCell = false;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (!inText)
                continue;
            const QStringView name = xml.name();
            if (name == u"text" && xml.namespaceUri().contains(u"office")) {
                inText = false;
            } else if (name == u"h") {
                --paragraphDepth;
                // Only a heading whose start was recorded becomes a chapter.
                if (headingStart >= 0)
                    out.chapterFrom(headingStart, headingLevel);
                headingStart = -1;
                out.endBlock();
            } else if (name == u"p") {
                --paragraphDepth;
                // Two paragraphs in one cell are kept apart by a space instead of a block break.
                if (tableDepth > 0)
                    out.append(u" ");
                else
                    out.endBlock();
            } else if (name == u"table-row") {
                out.endBlock();
            } else if (name == u"table") {
                --tableDepth;
                out.endBlock();
            }
        } else if (token == QXmlStreamReader::Characters && inText && paragraphDepth > 0) {
            out.append(xml.text());
        }
    }
    // Checked after the loop; the message names the file, the parser's reason and the line.
    if (xml.hasError())
        throw damaged(kOdt,
                      QStringLiteral("%1 is not well-formed XML (%2, line %3)")
                          .arg(content, xml.errorString(), QString::number(xml.lineNumber())));
    Document document;
    document.text = std::move(out.text());
    document.chapters = std::move(out.chapters());
    // Metadata is read after content.xml from the same archive.
    document.metadata = metaProperties(zip.readIfPresent(QStringLiteral("meta.xml")));
    return document;
}

} // namespace lumivox::documents
