/*
 * Builds text by appending to text_, while pendingSpace_ holds a collapsed space that is written
 * only when a later character lands mid-line, so collapsed white space never starts a line or
 * trails a block. Cells, block ends and sections use atLineStart so their separators are not
 * doubled.
 */
#include "TextBuilder.h"

namespace lumivox::documents {

namespace {

bool atLineStart(const QString& text) {
    return text.isEmpty() || text.back() == u'\n';
}

} // namespace

void TextBuilder::append(QStringView text, bool preserve) {
    if (preserve) {
        if (pendingSpace_ && !atLineStart(text_))
            text_ += u' ';
        pendingSpace_ = false;
        text_ += text;
        return;
    }
    for (const QChar c : text) {
        // A soft hyphen is dropped without setting pendingSpace_, so the two halves of a
        // hyphenated word join into one.
        if (c.isSpace() || c == QChar(0xAD)) { // soft hyphens are not spoken either
            if (c.isSpace())
                pendingSpace_ = true;
            continue;
        }
        if (pendingSpace_ && !atLineStart(text_))
            text_ += u' ';
        pendingSpace_ = false;
        text_ += c;
    }
}

void TextBuilder::cell() {
    pendingSpace_ = false;
    if (!atLineStart(text_))
        text_ += u'\t';
}

void TextBuilder::lineBreak() {
    pendingSpace_ = false;
    text_ += u'\n';
}

void TextBuilder::endBlock() {
    pendingSpace_ = false;
    if (!atLineStart(text_))
        text_ += u'\n';
}

void TextBuilder::endSection() {
    endBlock();
    // endBlock leaves one newline, and a second is added unless the text already ends in two, so
    // repeated calls still leave a single blank line; empty text stays empty.
    if (!text_.isEmpty() && !text_.endsWith(QStringLiteral("\n\n")))
        text_ += u'\n';
}

qsizetype TextBuilder::blockStart() {
    endBlock();
    return text_.size();
}

void TextBuilder::chapter(const QString& title, int level) {
    const QString simple = Simplified(title);
    if (!simple.isEmpty())
        chapters_.append({simple, blockStart(), level});
}

// The title is text_ from startOffset to its end, simplified; a heading that added only white
// space records no chapter.
void TextBuilder::chapterFrom(qsizetype startOffset, int level) {
    const QString title = Simplified(text_.mid(startOffset));
    if (!title.isEmpty())
        chapters_.append({title, startOffset, level});
}

QString Simplified(const QString& text) {
    return text.simplified();
}

} // namespace lumivox::documents
