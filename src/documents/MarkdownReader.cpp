#include "Readers.h"
#include "TextBuilder.h"

#include "base/TextDecoder.h"

#include <cmark.h>

namespace lumivox::documents {

namespace {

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

} // namespace

// The text without markup symbols: CommonMark's own parser (cmark) finds the structure.
Document ReadMarkdown(const QByteArray& bytes) {
    const QByteArray utf8 = decodeText(bytes).toUtf8();
    cmark_node* root =
        cmark_parse_document(utf8.constData(), size_t(utf8.size()), CMARK_OPT_DEFAULT);
    TextBuilder out;
    qsizetype headingStart = 0;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        const cmark_node_type type = cmark_node_get_type(node);
        if (event == CMARK_EVENT_ENTER) {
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
                out.append(QString::fromUtf8(cmark_node_get_literal(node)), true);
                break;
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
    for (const Chapter& chapter : std::as_const(document.chapters))
        if (chapter.level == 1) {
            document.metadata.title = chapter.title;
            break;
        }
    return document;
}

} // namespace lumivox::documents
