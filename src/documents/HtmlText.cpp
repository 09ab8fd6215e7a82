/*
 * Extracts the readable text of an HTML page with libxml2's forgiving HTML parser. AppendHtmlText
 * parses the bytes and reads title, author and language through readHead. It then hands the body's
 * children (or the root when there is no body) to a Walker, which recurses depth-first into one
 * TextBuilder. The Walker drops hidden and noise elements, closes blocks around block elements,
 * turns h1 to h3 into chapters and, when options.ids is set, records where each id's text starts.
 * PageEncoding supplies the encoding hint, and the parsed tree is freed on every path, exceptions
 * included.
 */
#include "HtmlText.h"

#include "DocumentError.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <QRegularExpression>
#include <QSet>

namespace lumivox::documents {

namespace {

// libxml2 strings are UTF-8; a null pointer gives a null QString.
QString str(const xmlChar* s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// xmlGetProp returns a copy the caller frees; a missing attribute yields an empty string.
QString attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    QString result = str(value);
    xmlFree(value);
    return result;
}

QString nameOf(xmlNode* node) {
    return str(node->name).toLower();
}

// epub:type is kept by the HTML parser under its local name "type" or its full name.
QString semanticType(xmlNode* node) {
    QString type = attribute(node, "epub:type");
    // The plain "type" attribute is consulted only when the element itself declares no namespaces.
    if (type.isEmpty() && node->nsDef == nullptr)
        type = attribute(node, "type");
    // Joining both attributes lets one substring test cover them: epub:type="footnote" with no
    // role gives "footnote ".
    return type + u' ' + attribute(node, "role");
}

bool isSkipped(xmlNode* node, const QString& name) {
    static const QSet<QString> never{QStringLiteral("script"), QStringLiteral("style"),
                                     QStringLiteral("head"), QStringLiteral("noscript"),
                                     QStringLiteral("template"), QStringLiteral("object"),
                                     QStringLiteral("iframe"), QStringLiteral("button"),
                                     QStringLiteral("select"), QStringLiteral("textarea"),
                                     // ruby annotations: the reading aid, not the text
                                     QStringLiteral("rt"), QStringLiteral("rp")};
    if (never.contains(name))
        return true;
    if (xmlHasProp(node, reinterpret_cast<const xmlChar*>("hidden")) ||
        attribute(node, "aria-hidden") == u"true" ||
        attribute(node, "style").remove(u' ').contains(QStringLiteral("display:none")))
        return true;
    const QString type = semanticType(node);
    // Footnote markers and the notes themselves, page-number lists and landmark lists.
    static const QStringList noise{QStringLiteral("noteref"),   QStringLiteral("footnote"),
                                   QStringLiteral("endnote"),   QStringLiteral("rearnote"),
                                   QStringLiteral("page-list"), QStringLiteral("landmarks"),
                                   QStringLiteral("pagebreak")};
    // Substring matching, so role="doc-footnote" or "doc-pagebreak" also match.
    for (const QString& word : noise)
        if (type.contains(word))
            return true;
    // <sup><a href="#n1">1</a></sup>: a footnote marker without semantic markup.
    if (name == u"sup") {
        // Only element children are counted; text nodes are ignored. So <sup>2</sup> stays, and
        // <sup><a href="#n1">1</a></sup> is dropped.
        xmlNode* only = nullptr;
        int elements = 0;
        for (xmlNode* child = node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE) {
                only = child;
                ++elements;
            }
        // The href must hold a '#'; a plain link to another file inside sup is kept.
        if (elements == 1 && nameOf(only) == u"a" && attribute(only, "href").contains(u'#'))
            return true;
    }
    return false;
}

bool isBlock(const QString& name) {
    // h1 to h3 are absent because headingLevel handles them; h4 to h6 are ordinary blocks and
    // never become chapters.
    static const QSet<QString> blocks{
        QStringLiteral("p"),       QStringLiteral("div"),        QStringLiteral("li"),
        QStringLiteral("tr"),      QStringLiteral("table"),      QStringLiteral("ul"),
        QStringLiteral("ol"),      QStringLiteral("blockquote"), QStringLiteral("pre"),
        QStringLiteral("section"), QStringLiteral("article"),    QStringLiteral("header"),
        QStringLiteral("footer"),  QStringLiteral("dt"),         QStringLiteral("dd"),
        QStringLiteral("dl"),      QStringLiteral("figure"),     QStringLiteral("figcaption"),
        QStringLiteral("hr"),      QStringLiteral("address"),    QStringLiteral("aside"),
        QStringLiteral("nav"),     QStringLiteral("main"),       QStringLiteral("caption"),
        QStringLiteral("body"),    QStringLiteral("h4"),         QStringLiteral("h5"),
        QStringLiteral("h6")};
    return blocks.contains(name);
}

int headingLevel(const QString& name) {
    // "h2" gives 2; "h4" or "hr" gives 0.
    if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'3')
        return name[1].unicode() - u'0';
    return 0;
}

// A reference to an entity the page never defined ("&lol9;") stays in the text as it was
// written; it is markup nobody reads aloud.
QString withoutUnresolvedEntities(QString text) {
    if (!text.contains(u'&'))
        return text;
    // The reference must start with a letter or underscore right after '&', so "a & b" keeps its
    // ampersand.
    static const QRegularExpression reference(QStringLiteral("&[A-Za-z_][A-Za-z0-9._-]{0,63};"));
    return text.remove(reference);
}

// One instance walks a whole tree. walk handles a node and its following siblings, recursing into
// children. preserve, once true under a pre, stays true for all descendants.
class Walker {
public:
    Walker(TextBuilder& out, const HtmlOptions& options) : out_(out), options_(options) {}

    void walk(xmlNode* node, bool preserve) {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                out_.append(withoutUnresolvedEntities(str(node->content)), preserve);
                continue;
            }
            if (node->type != XML_ELEMENT_NODE)
                continue;
            const QString name = nameOf(node);
            if (isSkipped(node, name))
                continue;
            if (options_.ids) {
                // An id on a block marks where the block's own text starts.
                if (isBlock(name) || headingLevel(name) > 0)
                    out_.endBlock();
                const QString id = attribute(node, "id");
                // The first element with a given id keeps its offset; later duplicates are
                // ignored.
                if (!id.isEmpty() && !options_.ids->contains(id))
                    options_.ids->insert(id, out_.offset());
            }
            if (name == u"br") {
                out_.lineBreak();
                continue;
            }
            if (name == u"td" || name == u"th") {
                // A cell separator goes before each cell's contents; the cell itself does not end
                // the block, so a row stays one line.
                out_.cell();
                walk(node->children, preserve);
                continue;
            }
            if (name == u"img") {
                continue; // alt text is not read: it is mostly file names and decoration
            }
            const int level = headingLevel(name);
            if (level > 0) {
                // Taken before the heading's text is appended, so the chapter offset points at the
                // heading's first character.
                const qsizetype start = out_.blockStart();
                walk(node->children, preserve);
                // The heading's text stays in the body whether or not it becomes a chapter.
                if (options_.headingsAsChapters)
                    out_.chapterFrom(start, level);
                out_.endBlock();
                continue;
            }
            const bool block = isBlock(name);
            if (block)
                out_.endBlock();
            // Block elements are closed on both sides so their text never runs into a neighbour's.
            walk(node->children, preserve || name == u"pre");
            if (block)
                out_.endBlock();
        }
    }

private:
    // Both are references: the Walker must not outlive the builder or the options it was given.
    TextBuilder& out_;
    const HtmlOptions& options_;
};

// Pre-order, depth-first search over a node, its siblings and their descendants; returns the first
// match in document order, compared case-insensitively.
xmlNode* findElement(xmlNode* node, const char* name) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (nameOf(node) == QLatin1String(name))
            return node;
        if (xmlNode* found = findElement(node->children, name))
            return found;
    }
    return nullptr;
}

QString textOf(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    QString text = str(content);
    xmlFree(content);
    // All descendant text, concatenated with whitespace runs collapsed.
    return text.simplified();
}

HtmlHead readHead(xmlNode* root) {
    HtmlHead head;
    if (!root)
        return head;
    // lang is preferred; xml:lang serves XHTML pages without it.
    head.language = attribute(root, "lang");
    if (head.language.isEmpty())
        head.language = attribute(root, "xml:lang");
    if (xmlNode* headNode = findElement(root, "head")) {
        if (xmlNode* title = findElement(headNode->children, "title"))
            head.title = textOf(title);
        // Only direct children of head are checked for author, and the last matching meta wins.
        for (xmlNode* n = headNode->children; n; n = n->next)
            if (n->type == XML_ELEMENT_NODE && nameOf(n) == u"meta" &&
                attribute(n, "name").toLower() == u"author")
                head.author = attribute(n, "content").simplified();
    }
    return head;
}

} // namespace

QByteArray PageEncoding(const QByteArray& bytes, const QByteArray& fallback) {
    // A byte-order mark, or UTF-16 markup without one: the parser sees it from the first bytes.
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") ||
        bytes.startsWith("\xFE\xFF") || bytes.startsWith(QByteArrayView("<\0", 2)) ||
        bytes.startsWith(QByteArrayView("\0<", 2)))
        return QByteArray();
    // Latin-1 maps each byte to one character, so ASCII markup is readable whatever the real
    // encoding. Only the first 4096 bytes are searched.
    const QString head = QString::fromLatin1(bytes.left(4096));
    static const QRegularExpression declared(
        QStringLiteral(R"(^\s*<\?xml[^>]*\bencoding\s*=\s*["']([A-Za-z0-9._:-]+))"));
    static const QRegularExpression meta(
        QStringLiteral(R"(<meta\b[^>]*\bcharset\s*=\s*["']?([A-Za-z0-9._:-]+))"),
        QRegularExpression::CaseInsensitiveOption);
    // The XML declaration, anchored at the start of the text, wins over a meta charset. <meta
    // http-equiv="Content-Type" content="text/html; charset=iso-8859-1"> also matches, giving
    // "iso-8859-1".
    for (const QRegularExpression* pattern : {&declared, &meta})
        if (const QRegularExpressionMatch m = pattern->match(head); m.hasMatch())
            return m.captured(1).toLatin1();
    return fallback;
}

HtmlHead AppendHtmlText(const QByteArray& html, TextBuilder& out, const HtmlOptions& options) {
    // libxml2 sets up its global state once, before any thread parses.
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
    // RECOVER keeps going through broken markup. NONET blocks network fetches. NOIMPLIED adds no
    // implied html/body, so a fragment may lack a body element.
    const int flags = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                      HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED | HTML_PARSE_COMPACT;
    htmlDocPtr doc =
        htmlReadMemory(html.constData(), int(html.size()), nullptr,
                       options.encoding.isEmpty() ? nullptr : options.encoding.constData(), flags);
    if (!doc)
        throw DocumentError(QStringLiteral("the page cannot be parsed"));
    xmlNode* root = xmlDocGetRootElement(doc);
    HtmlHead head;
    try {
        head = readHead(root);
        xmlNode* body = findElement(root, "body");
        // Without a body, walking starts at the root itself; its head element is then met but
        // skipped by isSkipped.
        Walker(out, options).walk(body ? body->children : root, false);
        // Closes whatever block the last text left open.
        out.endBlock();
    } catch (...) {
        // The tree is freed before rethrowing so a failure inside the walk does not leak it.
        xmlFreeDoc(doc);
        throw;
    }
    xmlFreeDoc(doc);
    return head;
}

} // namespace lumivox::documents
