/*
 * Reads a DOCX zip's word/document.xml into a TextBuilder in one streaming pass. A table from
 * style id to heading level is built from word/styles.xml beforehand and decides which paragraphs
 * become chapters. Paragraph, table, row and cell elements drive the builder's blocks, and
 * tableDepth keeps paragraphs inside tables from becoming chapters or blocks of their own. The
 * title, author and language come from docProps/core.xml afterwards, and a main part that is not
 * well-formed XML is refused as damaged.
 */
#include "DocumentError.h"
#include "Readers.h"
#include "TextBuilder.h"
#include "ZipArchive.h"

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace lumivox::documents {

namespace {

const QString kDocx = QStringLiteral("DOCX");

QString attributeVal(const QXmlStreamReader& xml) {
    return xml.attributes().value(QStringLiteral("w:val")).toString();
}

// Heading level of a style name or id: "heading 2", "Heading2" -> 2; "Title" -> 1.
int levelOfStyleName(const QString& name) {
    // The anchors make the whole name match, so "heading 10" or "subheading 2" give 0 and are no
    // headings.
    static const QRegularExpression heading(QStringLiteral("^heading\\s*([1-9])$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (name.compare(QStringLiteral("Title"), Qt::CaseInsensitive) == 0)
        return 1;
    const QRegularExpressionMatch match = heading.match(name);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Style id -> heading level, from the styles' names and outline levels (the ids themselves
// are translated in many word processors: "berschrift1").
QHash<QString, int> headingStyles(const QByteArray& stylesXml) {
    // One style can be entered by its id, its name and its outline level; insert overwrites, so
    // the last of these in the XML wins. For example, id "berschrift1" gives nothing by itself,
    // but its name "heading 1" maps it to 1.
    QHash<QString, int> levels;
    QXmlStreamReader xml(stylesXml);
    // Holds the style being read until the next style element; name and outlineLvl elements count
    // only while it is set.
    QString id;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"style") {
            id = xml.attributes().value(QStringLiteral("w:styleId")).toString();
            if (const int level = levelOfStyleName(id))
                levels.insert(id, level);
        } else if (xml.name() == u"name" && !id.isEmpty()) {
            if (const int level = levelOfStyleName(attributeVal(xml)))
                levels.insert(id, level);
        } else if (xml.name() == u"outlineLvl" && !id.isEmpty()) {
            // w:val counts from 0, so outlineLvl 0 is level 1 and 8 is level 9; anything that
            // lands outside 1 to 9 is dropped.
            const int level = attributeVal(xml).toInt() + 1;
            if (level >= 1 && level <= 9)
                levels.insert(id, level);
        }
    }
    return levels;
}

Metadata coreProperties(const QByteArray& coreXml) {
    Metadata metadata;
    QXmlStreamReader xml(coreXml);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // xml.name() is the local name, so prefixed elements such as dc:title and dc:creator
        // match.
        if (xml.name() == u"title")
            metadata.title = xml.readElementText().simplified();
        else if (xml.name() == u"creator")
            metadata.author = xml.readElementText().simplified();
        else if (xml.name() == u"language")
            metadata.language = xml.readElementText().simplified();
    }
    return metadata;
}

} // namespace

// Paragraphs in order, headings (by style or outline level) as chapters, table rows as lines
// with their cells separated by tabs. Notes live in their own parts and are not read; deleted
// text and field codes are skipped.
Document ReadDocx(const QString& path) {
    ZipArchive zip(path, kDocx);
    const QString main = QStringLiteral("word/document.xml");
    const QHash<QString, int> styles =
        headingStyles(zip.readIfPresent(QStringLiteral("word/styles.xml")));
    QXmlStreamReader xml(zip.read(main));
    TextBuilder out;
    int tableDepth = 0;
    bool firstCell = true;
    qsizetype paragraphStart = 0;
    int headingLevel = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (name == u"p") {
                // Each paragraph starts with no heading; a pStyle or outlineLvl in its properties
                // sets one before its text arrives.
                headingLevel = 0;
                if (tableDepth == 0)
                    paragraphStart = out.blockStart();
            } else if (name == u"pStyle") {
                // A style missing from the table is tried by its id as a name, so "Heading2" still
                // gives level 2 without styles.xml.
                headingLevel = styles.value(attributeVal(xml), levelOfStyleName(attributeVal(xml)));
            } else if (name == u"outlineLvl") {
                const int level = attributeVal(xml).toInt() + 1;
                if (level >= 1 && level <= 9)
                    headingLevel = level;
            } else if (name == u"t") {
                out.append(xml.readElementText());
            } else if (name == u"tab") {
                out.append(u" ");
            } else if (name == u"br" || name == u"cr") {
                out.lineBreak();
            } else if (name == u"delText" || name == u"instrText") {
                // Skipping the whole element keeps the text of deleted runs and field instructions
                // out of what is spoken.
                xml.skipCurrentElement();
            } else if (name == u"tbl") {
                out.endBlock();
                ++tableDepth;
            } else if (name == u"tr") {
                out.endBlock();
                firstCell = true;
            } else if (name == u"tc") {
                // The first cell of a row gets no separator and each later cell one before it, so
                // cells A, B, C become A, separator, B, separator, C.
                if (!firstCell)
                    out.cell();
                firstCell = false;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = xml.name();
            if (name == u"p") {
                if (tableDepth > 0) {
                    // A paragraph inside a cell ends with a space instead of a block break, which
                    // keeps the whole row on one line.
                    out.append(u" ");
                } else {
                    // The chapter is marked from the paragraph's start before endBlock closes it,
                    // so the heading's own text is its title span.
                    if (headingLevel > 0)
                        out.chapterFrom(paragraphStart, headingLevel);
                    out.endBlock();
                }
            } else if (name == u"tr") {
                out.endBlock();
            } else if (name == u"tbl") {
                --tableDepth;
                out.endBlock();
            }
        }
    }
    // Checked after the loop because atEnd is also true once the reader stops on an error.
    if (xml.hasError())
        throw damaged(kDocx, QStringLiteral("%1 is not well-formed XML (%2, line %3)")
                                 .arg(main, xml.errorString(), QString::number(xml.lineNumber())));
    Document document;
    document.text = std::move(out.text());
    document.chapters = std::move(out.chapters());
    // Read last and as optional; without docProps/core.xml the metadata stays empty.
    document.metadata = coreProperties(zip.readIfPresent(QStringLiteral("docProps/core.xml")));
    return document;
}

} // namespace lumivox::documents
