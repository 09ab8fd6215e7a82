/*
 * Reads a Markdown file into a Document. It decodes the bytes and strips YAML front matter,
 * keeping only its title, then parses the rest with cmark. The parse tree is walked as a stream of
 * enter and exit events that feed one TextBuilder. Blocks end on entering and leaving each block
 * node, text and code literals are appended, and headings become chapters between their enter and
 * exit. The title comes from the front matter, else the first level-1 heading.
 */
#include "Readers.h"
#include "TextBuilder.h"

#include "base/TextDecoder.h"

#include <cmark.h>
#include <QRegularExpression>

namespace lumivox::documents {

namespace {

// Lists and items both count, so a paragraph nested in an item still starts and ends its own
// block.
bool isBlock(cmark_node_type type) {
    switch (type) {
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
    case CMARK_NODE_ITEM:
    case CMARK_NODE_BLOCK_QUOTE:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_THEMATIC_BREAK:
    case CMARK_NODE_LIST:
        return true;
    default:
        return false;
    }
}

// YAML front matter: "---" on the first line, "---" or "..." closing it. Its title, unquoted.
struct FrontMatter {
    // 0 means no front matter was found and the whole text is Markdown.
    qsizetype end = 0; // where the Markdown starts
    QString title;
};

FrontMatter frontMatter(const QString& text) {
    FrontMatter matter;
    // The opening rule must be the very first line.
    static const QRegularExpression open(QStringLiteral("^---[ \\t]*\\r?\\n"));
    if (!open.match(text).hasMatch())
        return matter;
    static const QRegularExpression close(
        QStringLiteral("\\n(?:---|\\.\\.\\.)[ \\t]*(?:\\r?\\n|$)"));
    // Searching from 3 keeps the opening "---" from closing itself. For "---\ntitle: A\n---\nBody"
    // the match starts at 12, ends at 17, and Markdown begins at "Body".
    const QRegularExpressionMatch end = close.match(text, 3);
    if (!end.hasMatch())
        return matter;
    static const QRegularExpression title(QStringLiteral("^title:[ \\t]*(.*?)[ \\t]*$"),
                                          QRegularExpression::MultilineOption);
    // The +1 keeps the newline ending the last key line.
    const QString yaml = text.mid(0, end.capturedStart() + 1);
    // Two rules around words are a thematic break and text; front matter holds keys.
    static const QRegularExpression key(QStringLiteral("^[A-Za-z_][\\w -]*:"),
                                        QRegularExpression::MultilineOption);
    // "---\nSome words\n---" has no key line, so nothing is stripped and cmark reads it as rules
    // and text.
    if (!key.match(yaml).hasMatch())
        return matter;
    if (const QRegularExpressionMatch t = title.match(yaml); t.hasMatch()) {
        QString value = t.captured(1);
        // One matching pair of quotes is removed: 'My Book' gives My Book; "My Book' keeps both
        // marks.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        matter.title = value.simplified();
    }
    matter.end = end.capturedEnd();
    return matter;
}

} // namespace

// The text without markup symbols: CommonMark's own parser (cmark) finds the structure.
Document ReadMarkdown(const QByteArray& bytes) {
    const QString whole = decodeText(bytes);
    // Front matter describes the file; it is not read, but its title names it.
    const FrontMatter matter = frontMatter(whole);
    const QByteArray utf8 = QStringView(whole).mid(matter.end).toUtf8();
    cmark_node* root =
        cmark_parse_document(utf8.constData(), size_t(utf8.size()), CMARK_OPT_DEFAULT);
    TextBuilder out;
    // Set when a heading is entered and read when it exits; headings never nest, so one variable
    // suffices.
    qsizetype headingStart = 0;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        const cmark_node_type type = cmark_node_get_type(node);
        if (event == CMARK_EVENT_ENTER) {
            // The block ends before the switch, so a heading's blockStart is the start of its own
            // fresh block.
            if (isBlock(type))
                out.endBlock();
            switch (type) {
            case CMARK_NODE_HEADING:
                headingStart = out.blockStart();
                break;
            case CMARK_NODE_TEXT:
            case CMARK_NODE_CODE:
                out.append(QString::fromUtf8(cmark_node_get_literal(node)));
                break;
            case CMARK_NODE_CODE_BLOCK:
                // true preserves the code block's line breaks and spacing.
                out.append(QString::fromUtf8(cmark_node_get_literal(node)), true);
                break;
            // A soft break is a line wrap within one paragraph, so it reads as a space.
            case CMARK_NODE_SOFTBREAK:
                out.append(u" ");
                break;
            case CMARK_NODE_LINEBREAK:
                out.lineBreak();
                break;
            default: // raw HTML is markup, not text
                break;
            }
        } else if (event == CMARK_EVENT_EXIT) {
            // The chapter is recorded before the block closes, from the start saved on entry.
            if (type == CMARK_NODE_HEADING)
                out.chapterFrom(headingStart, cmark_node_get_heading_level(node));
            if (isBlock(type))
                out.endBlock();
        }
    }
    cmark_iter_free(iter);
    cmark_node_free(root);

    Document document;
    document.text = std::move(out.text());
    document.chapters = std::move(out.chapters());
    document.metadata.title = matter.title;
    // A front-matter title wins; otherwise the first level-1 heading, never a deeper one.
    for (const Chapter& chapter : std::as_const(document.chapters))
        if (chapter.level == 1 && document.metadata.title.isEmpty()) {
            document.metadata.title = chapter.title;
            break;
        }
    return document;
}

} // namespace lumivox::documents
