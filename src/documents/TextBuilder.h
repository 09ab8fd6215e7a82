#pragma once

#include "Document.h"

namespace lumivox::documents {

// Collects a document's text block by block: runs of white space inside a block become one
// space, blocks end with a line break, and a chapter is recorded where its block starts.
class TextBuilder {
public:
    // Inline text; white space is collapsed unless preserve is set.
    void append(QStringView text, bool preserve = false);
    // The start of a table cell other than a row's first: cells are separated by a tab.
    void cell();
    // A forced line break inside a block.
    void lineBreak();
    // Ends the current block (paragraph, heading, table row) with a line break.
    void endBlock();
    // A blank line between larger parts (the files of an EPUB).
    void endSection();

    // A chapter at the start of the next block.
    void chapter(const QString& title, int level = 1);
    // A chapter whose title is the text appended since startOffset (the heading's own text).
    void chapterFrom(qsizetype startOffset, int level = 1);

    qsizetype offset() const { return text_.size(); }
    // The offset where the next block starts (the current one ended first).
    qsizetype blockStart();

    QString& text() { return text_; }
    QList<Chapter>& chapters() { return chapters_; }
    void reserve(qsizetype size) { text_.reserve(size); }

private:
    QString text_;
    QList<Chapter> chapters_;
    bool pendingSpace_ = false;
};

// Collapses white space and trims, for titles and metadata.
QString Simplified(const QString& text);

} // namespace lumivox::documents
