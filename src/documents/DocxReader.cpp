#include "DocumentError.h"
#include "Readers.h"
#include "TextBuilder.h"
#include "XmlLimits.h"
#include "ZipArchive.h"

#include <QDir>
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
    QHash<QString, int> levels;
    QXmlStreamReader xml(stylesXml);
    BoundEntities(xml);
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
    BoundEntities(xml);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"title")
            metadata.title = xml.readElementText().simplified();
        else if (xml.name() == u"creator")
            metadata.author = xml.readElementText().simplified();
        else if (xml.name() == u"language")
            metadata.language = xml.readElementText().simplified();
    }
    return metadata;
}

// The main part named by the package's relationships ("word/document.xml" in most files).
QString mainPart(ZipArchive& zip) {
    QXmlStreamReader xml(zip.readIfPresent(QStringLiteral("_rels/.rels")));
    BoundEntities(xml);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (!a.value(QStringLiteral("Type")).endsWith(u"/officeDocument"))
            continue;
        QString target = QDir::cleanPath(a.value(QStringLiteral("Target")).toString());
        while (target.startsWith(u'/'))
            target.remove(0, 1);
        if (!target.isEmpty() && !target.startsWith(QStringLiteral("..")) && zip.contains(target))
            return target;
    }
    return QStringLiteral("word/document.xml");
}

// A tracked deletion or the old place of a moved text, the fallback of an alternative already
// read, or a field's code: none of it shows on the page.
bool isHiddenElement(QStringView name, QStringView prefixed) {
    return name == u"del" || name == u"moveFrom" || name == u"delText" || name == u"instrText" ||
           (name == u"Fallback" && prefixed.startsWith(u"mc:"));
}

} // namespace

bool IsDocxPackage(const QString& path) {
    if (ZipContains(path, QStringLiteral("word/document.xml")))
        return true;
    try {
        ZipArchive zip(path, kDocx);
        if (!zip.readIfPresent(QStringLiteral("[Content_Types].xml"))
                 .contains("wordprocessingml.document.main"))
            return false;
        return mainPart(zip) != u"word/document.xml";
    } catch (const DocumentError&) {
        return false;
    }
}

// Paragraphs in order, headings (by style or outline level) as chapters, table rows as lines
// with their cells separated by tabs. Notes live in their own parts and are not read; deleted
// text and field codes are skipped.
Document ReadDocx(const QString& path) {
    ZipArchive zip(path, kDocx);
    const QString main = mainPart(zip);
    const QString folder = main.contains(u'/') ? main.section(u'/', 0, -2) + u'/' : QString();
    const QHash<QString, int> styles = headingStyles(zip.readIfPresent(folder + "styles.xml"));
    QXmlStreamReader xml(zip.read(main));
    BoundEntities(xml);
    TextBuilder out;
    int tableDepth = 0;
    bool firstCell = true;
    qsizetype paragraphStart = 0;
    int headingLevel = 0;
    bool dropCap = false;  // this paragraph is a drop cap's frame
    bool joinNext = false; // the previous one was: this paragraph goes on its word
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (isHiddenElement(name, xml.qualifiedName())) {
                xml.skipCurrentElement();
            } else if (name == u"p") {
                headingLevel = 0;
                dropCap = false;
                if (tableDepth == 0 && !joinNext)
                    paragraphStart = out.blockStart();
                joinNext = false;
            } else if (name == u"framePr") {
                const QStringView cap = xml.attributes().value(QStringLiteral("w:dropCap"));
                dropCap = !cap.isEmpty() && cap != u"none";
            } else if (name == u"noBreakHyphen") {
                out.append(u"-"); // shown as a hyphen that never ends a line
            } else if (name == u"softHyphen") {
                // shown only where a line breaks: not part of the word
            } else if (name == u"pStyle") {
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
            } else if (name == u"tbl") {
                out.endBlock();
                ++tableDepth;
            } else if (name == u"tr") {
                out.endBlock();
                firstCell = true;
            } else if (name == u"tc") {
                if (!firstCell)
                    out.cell();
                firstCell = false;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = xml.name();
            if (name == u"p") {
                if (tableDepth > 0) {
                    out.append(u" ");
                } else if (dropCap) {
                    joinNext = true; // the big first letter and the rest of its word
                } else {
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
    if (xml.hasError())
        throw XmlFailure(xml, Format::Docx, main);
    Document document;
    document.text = std::move(out.text());
    document.chapters = std::move(out.chapters());
    document.metadata = coreProperties(zip.readIfPresent(QStringLiteral("docProps/core.xml")));
    return document;
}

} // namespace lumivox::documents
