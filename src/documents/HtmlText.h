#pragma once

#include "TextBuilder.h"

#include <QByteArray>
#include <QHash>

namespace lumivox::documents {

struct HtmlOptions {
    // The character set when the page names none ("UTF-8"); empty lets the parser decide.
    QByteArray encoding;
    // Headings h1 to h3 become chapters.
    bool headingsAsChapters = true;
    // Receives, for every element id, the offset of the text that follows it.
    QHash<QString, qsizetype>* ids = nullptr;
};

struct HtmlHead {
    QString title;
    QString author;   // <meta name="author">
    QString language; // <html lang>
};

// The encoding a page is in: empty when a byte-order mark or UTF-16 markup shows it to the
// parser, else the one its XML declaration or a meta element names, else fallback.
QByteArray PageEncoding(const QByteArray& bytes, const QByteArray& fallback);

// Appends the visible text of an HTML or XHTML page: entities decoded, scripts, styles,
// hidden parts, page lists and footnote markers and notes left out. Tolerant of broken markup
// (libxml2's HTML parser); raises DocumentError only when nothing can be parsed.
HtmlHead AppendHtmlText(const QByteArray& html, TextBuilder& out, const HtmlOptions& options);

} // namespace lumivox::documents
