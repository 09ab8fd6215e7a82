/*
 * Reads an EPUB: container.xml names the package file, and the package gives the manifest, the
 * reading order, the table-of-contents paths and the cover. Each readable spine file is appended
 * once, in reading order, to one TextBuilder, while fileStart records where each file's text
 * begins and idsByFile the offsets of element ids within it. The nav or NCX table of contents is
 * read afterwards and its entries are mapped to those offsets to form chapters. Encrypted or
 * missing spine files fail the whole book; a damaged table of contents or cover is only dropped.
 */
#include "DocumentError.h"
#include "HtmlText.h"
#include "Readers.h"
#include "XmlLimits.h"
#include "ZipArchive.h"

#include <algorithm>
#include <optional>
#include <QDir>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

namespace lumivox::documents {

namespace {

const QString kEpub = QStringLiteral("EPUB");

// A path inside the zip from an href relative to the file that holds it.
QString resolve(const QString& base, const QString& href) {
    // The fragment is cut and percent-escapes decoded before joining, so "Text/ch%201.xhtml#s2"
    // relative to "OEBPS/content.opf" gives "OEBPS/Text/ch 1.xhtml".
    const QString path = QUrl::fromPercentEncoding(href.section(u'#', 0, 0).toUtf8());
    // A bare "#id" leaves no path, so the href names no file.
    if (path.isEmpty())
        return QString();
    const QString folder = base.contains(u'/') ? base.section(u'/', 0, -2) + u'/' : QString();
    // cleanPath folds "..", so "../Images/c.jpg" from "OEBPS/Text/p.xhtml" becomes
    // "OEBPS/Images/c.jpg".
    return QDir::cleanPath(folder + path);
}

QString fragmentOf(const QString& href) {
    // Everything after the first '#' is the fragment; an href without one gives an empty fragment.
    return href.contains(u'#') ? href.section(u'#', 1) : QString();
}

struct TocEntry {
    QString title;
    QString path;
    QString fragment;
    int level = 1;
};

// A readable part of the reading order.
struct SpineItem {
    QString path;
    bool svg = false; // a picture page whose <text> elements are its words
};

struct Package {
    Metadata metadata;
    QHash<QString, QString> hrefById;      // manifest: id -> path in the zip
    QHash<QString, QString> mediaTypeById; // manifest: id -> media type
    QHash<QString, QString> fallbackById;  // manifest: id -> the item that stands in for it
    QString navPath;                       // EPUB 3 navigation document
    QString ncxPath;                       // EPUB 2 table of contents
    QString coverPath;                     // the cover image, when the package names one
    QList<SpineItem> spine;                // readable items in reading order
};

bool isPage(const QString& mediaType, const QString& path) {
    if (mediaType.isEmpty()) // no type given: the name decides
        return path.endsWith(QStringLiteral(".xhtml"), Qt::CaseInsensitive) ||
               path.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive) ||
               path.endsWith(QStringLiteral(".htm"), Qt::CaseInsensitive);
    return mediaType == u"application/xhtml+xml" || mediaType == u"text/html";
}

// The item of the reading order, or the first of its fallbacks, that holds text to read:
// pictures, audio, fonts and anything else are skipped when nothing stands in for them.
std::optional<SpineItem> readableItem(const Package& package, QString id) {
    // At most sixteen hops are followed, so a fallback chain that loops ends in nullopt instead of
    // running on.
    for (int step = 0; step < 16 && !id.isEmpty(); ++step) {
        const QString path = package.hrefById.value(id);
        // Media types are trimmed and lowered before comparing; an empty type leaves the choice to
        // isPage's file-name check.
        const QString type = package.mediaTypeById.value(id).trimmed().toLower();
        if (isPage(type, path))
            return SpineItem{path, false};
        if (type == u"image/svg+xml")
            return SpineItem{path, true};
        id = package.fallbackById.value(id);
    }
    return std::nullopt;
}

void failOnXmlError(const QXmlStreamReader& xml, const QString& file) {
    if (xml.hasError())
        throw damaged(kEpub, QStringLiteral("%1 is not well-formed XML (%2, line %3)")
                                 .arg(file, xml.errorString(), QString::number(xml.lineNumber())));
}

QString rootFilePath(ZipArchive& zip) {
    const QString container = QStringLiteral("META-INF/container.xml");
    QXmlStreamReader xml(zip.read(container));
    BoundEntities(xml);
    QString path;
    // The loop stops at the first rootfile with a path, so any later package files are ignored.
    while (!xml.atEnd() && path.isEmpty())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"rootfile")
            path = xml.attributes().value(QStringLiteral("full-path")).toString();
    failOnXmlError(xml, container);
    if (path.isEmpty())
        throw damaged(kEpub, QStringLiteral("%1 names no package file").arg(container));
    return path;
}

Package readPackage(ZipArchive& zip, const QString& opfPath) {
    Package package;
    QXmlStreamReader xml(zip.read(opfPath));
    BoundEntities(xml);
    QString tocId, coverId;
    QStringList spineIds;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        const QXmlStreamAttributes a = xml.attributes();
        // Only the first title, creator and language are kept, and nested markup inside them
        // contributes its text.
        if (name == u"title" && package.metadata.title.isEmpty())
            package.metadata.title =
                xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        else if (name == u"creator" && package.metadata.author.isEmpty())
            package.metadata.author =
                xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        else if (name == u"language" && package.metadata.language.isEmpty())
            package.metadata.language = xml.readElementText().simplified();
        else if (name == u"item") {
            const QString id = a.value(QStringLiteral("id")).toString();
            // Hrefs are resolved against the package file's folder, so every manifest path is a
            // path from the zip's root.
            const QString path = resolve(opfPath, a.value(QStringLiteral("href")).toString());
            package.hrefById.insert(id, path);
            package.mediaTypeById.insert(id, a.value(QStringLiteral("media-type")).toString());
            package.fallbackById.insert(id, a.value(QStringLiteral("fallback")).toString());
            const QStringView properties = a.value(QStringLiteral("properties"));
            // properties is a space-separated list, so "nav scripted" still marks the navigation
            // document.
            if (properties.split(u' ').contains(u"nav"))
                package.navPath = path;
            if (properties.split(u' ').contains(u"cover-image")) // EPUB 3
                package.coverPath = path;
        } else if (name == u"spine") {
            tocId = a.value(QStringLiteral("toc")).toString();
        } else if (name == u"meta" && a.value(QStringLiteral("name")) == u"cover") {
            coverId = a.value(QStringLiteral("content")).toString(); // EPUB 2
        } else if (name == u"itemref") {
            spineIds.append(a.value(QStringLiteral("idref")).toString());
        }
    }
    failOnXmlError(xml, opfPath);
    // The spine's toc attribute names the NCX by id; without it, a manifest item of the NCX media
    // type is used, the last one the hash iterates when there are several.
    if (!tocId.isEmpty())
        package.ncxPath = package.hrefById.value(tocId);
    if (package.coverPath.isEmpty() && !coverId.isEmpty())
        package.coverPath = package.hrefById.value(coverId);
    if (package.ncxPath.isEmpty())
        for (auto it = package.mediaTypeById.cbegin(); it != package.mediaTypeById.cend(); ++it)
            if (it.value() == u"application/x-dtbncx+xml")
                package.ncxPath = package.hrefById.value(it.key());
    for (const QString& id : std::as_const(spineIds)) {
        const QString path = package.hrefById.value(id);
        // An idref missing from the manifest fails the book, while a listed item with no readable
        // form is only skipped.
        if (path.isEmpty())
            throw damaged(kEpub, QStringLiteral("the reading order names %1, which the package "
                                                "does not list")
                                     .arg(id));
        if (const std::optional<SpineItem> item = readableItem(package, id))
            package.spine.append(*item);
    }
    // The test is on spineIds, so a spine of pictures without fallbacks passes with an empty
    // package.spine, and ExtractDetected then refuses the empty text.
    if (spineIds.isEmpty())
        throw damaged(kEpub, QStringLiteral("its reading order is empty"));
    return package;
}

// The EPUB 3 navigation document's table of contents: nav[epub:type=toc] > ol > li > a.
QList<TocEntry> readNav(ZipArchive& zip, const QString& navPath) {
    QList<TocEntry> entries;
    QXmlStreamReader xml(zip.read(navPath));
    BoundEntities(xml);
    int navDepth = 0, tocNav = 0, listDepth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"nav") {
                ++navDepth;
                for (const QXmlStreamAttribute& a : xml.attributes())
                    if (!tocNav && a.name() == u"type" && a.value().split(u' ').contains(u"toc"))
                        tocNav = navDepth;
            } else if (tocNav && xml.name() == u"ol") {
                ++listDepth;
            } else if (tocNav && xml.name() == u"a") {
                const QString href = xml.attributes().value(QStringLiteral("href")).toString();
                const QString title =
                    xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
                // listDepth counts open ol elements in the toc nav, so a link in a nested list
                // gets level 2; max keeps a link outside any ol at level 1.
                entries.append(
                    {title, resolve(navPath, href), fragmentOf(href), std::max(1, listDepth)});
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == u"nav") {
                if (navDepth == tocNav)
                    tocNav = 0;
                --navDepth;
            } else if (tocNav && xml.name() == u"ol") {
                --listDepth;
            }
        }
    }
    // A broken navigation document gives no entries rather than failing the book, so ReadEpub
    // falls back to the NCX.
    if (xml.hasError())
        return {}; // the NCX or the headings stand in
    return entries;
}

// The EPUB 2 table of contents: navMap > navPoint (nested) > navLabel > text, content@src.
QList<TocEntry> readNcx(ZipArchive& zip, const QString& ncxPath) {
    QList<TocEntry> entries;
    QXmlStreamReader xml(zip.read(ncxPath));
    BoundEntities(xml);
    int depth = 0;
    bool inMap = false;
    QString label;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"navMap")
                inMap = true;
            else if (inMap && xml.name() == u"navPoint")
                ++depth, label.clear();
            else if (inMap && xml.name() == u"text" && label.isEmpty())
                label = xml.readElementText().simplified();
            else if (inMap && xml.name() == u"content") {
                const QString src = xml.attributes().value(QStringLiteral("src")).toString();
                entries.append({label, resolve(ncxPath, src), fragmentOf(src), depth});
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == u"navMap")
                inMap = false;
            else if (inMap && xml.name() == u"navPoint")
                --depth;
        }
    }
    if (xml.hasError())
        return {};
    return entries;
}

// Content files that META-INF/encryption.xml marks as encrypted (fonts are often obfuscated
// that way too; only encrypted text matters).
QSet<QString> encryptedFiles(ZipArchive& zip) {
    QSet<QString> files;
    QXmlStreamReader xml(zip.readIfPresent(QStringLiteral("META-INF/encryption.xml")));
    BoundEntities(xml);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"CipherReference")
            files.insert(QDir::cleanPath(
                QUrl::fromPercentEncoding(xml.attributes().value(QStringLiteral("URI")).toUtf8())));
    return files;
}

// A picture page's words: the text of its <text> elements, each a line.
void appendSvgText(const QByteArray& svg, TextBuilder& out) {
    QXmlStreamReader xml(svg);
    BoundEntities(xml);
    int depth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // depth counts nested text elements; a block ends only when the outermost one closes.
        if (token == QXmlStreamReader::StartElement && xml.name() == u"text")
            ++depth;
        else if (token == QXmlStreamReader::EndElement && xml.name() == u"text" && depth > 0) {
            if (--depth == 0)
                out.endBlock();
        } else if (token == QXmlStreamReader::Characters && depth > 0)
            out.append(xml.text());
    }
    out.endBlock(); // a damaged picture page keeps the words found before the damage
}

// The cover picture the package names, when it is a JPEG or PNG within the bound; a cover
// that cannot be read is left out, never a reason to refuse the book.
QByteArray coverOf(ZipArchive& zip, const QString& coverPath) {
    if (coverPath.isEmpty() || !zip.contains(coverPath))
        return {};
    try {
        // A read that fails with DocumentError leaves the book without a cover instead of refusing
        // it.
        return CoverPicture(zip.read(coverPath));
    } catch (const DocumentError&) {
        return {};
    }
}

} // namespace

Document ReadEpub(const QString& path) {
    ZipArchive zip(path, kEpub);
    const QString opfPath = rootFilePath(zip);
    const Package package = readPackage(zip, opfPath);
    const QSet<QString> encrypted = encryptedFiles(zip);

    TextBuilder out;
    QHash<QString, qsizetype> fileStart;
    QHash<QString, QHash<QString, qsizetype>> idsByFile;
    for (const SpineItem& item : package.spine) {
        const QString& file = item.path;
        // Only spine files are checked, so encrypted fonts or pictures do not stop the book.
        if (encrypted.contains(file))
            throw DocumentError(QStringLiteral("the EPUB is encrypted (DRM-protected)"));
        if (!zip.contains(file))
            throw damaged(kEpub, QStringLiteral("%1 is missing").arg(file));
        // A file named twice in the reading order is appended only the first time, and its entries
        // point to that first place.
        if (fileStart.contains(file))
            continue;
        // The section ends before the offset is taken, so fileStart is where the file's own text
        // begins.
        out.endSection();
        fileStart.insert(file, out.offset());
        const QByteArray page = zip.read(file);
        if (item.svg) {
            appendSvgText(page, out);
            continue;
        }
        HtmlOptions options;
        // A book's pages are UTF-8 unless they show or name another encoding.
        options.encoding = PageEncoding(page, QByteArrayLiteral("UTF-8"));
        // operator[] creates the file's id table, which AppendHtmlText fills through this pointer
        // and the chapter mapping later reads.
        options.ids = &idsByFile[file];
        try {
            AppendHtmlText(page, out, options);
        } catch (const DocumentError& e) {
            // A reason that already names the EPUB passes unchanged; any other one is prefixed
            // with the file, e.g. "the EPUB is damaged: OEBPS/ch1.xhtml: ...".
            if (e.reason().startsWith(QStringLiteral("the EPUB")))
                throw;
            throw damaged(kEpub, QStringLiteral("%1: %2").arg(file, e.reason()));
        }
    }

    QList<TocEntry> toc;
    // The NCX is read only when the navigation document is missing or gives no entries.
    if (!package.navPath.isEmpty() && zip.contains(package.navPath))
        toc = readNav(zip, package.navPath);
    if (toc.isEmpty() && !package.ncxPath.isEmpty() && zip.contains(package.ncxPath))
        toc = readNcx(zip, package.ncxPath);

    Document document;
    document.metadata = package.metadata;
    document.metadata.cover = coverOf(zip, package.coverPath);
    QList<Chapter> chapters;
    for (const TocEntry& entry : std::as_const(toc)) {
        if (entry.title.isEmpty() || !fileStart.contains(entry.path))
            continue; // an entry outside the reading order has no place in the text
        qsizetype offset = fileStart.value(entry.path);
        // A fragment not found among the file's ids falls back to the file's start.
        if (!entry.fragment.isEmpty())
            offset = idsByFile.value(entry.path).value(entry.fragment, offset);
        chapters.append({entry.title, offset, entry.level});
    }
    // Chapters must be in text order; the stable sort keeps the table's own order among entries at
    // the same offset.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.offset < b.offset; });
    // Without a table of contents, the headings of the text are the chapters.
    document.chapters = chapters.isEmpty() ? std::move(out.chapters()) : chapters;
    document.text = std::move(out.text());
    return document;
}

} // namespace lumivox::documents
