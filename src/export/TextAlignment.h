#pragma once

#include "speech/PronunciationRules.h"

#include <QList>
#include <QString>

namespace lumivox {

// Finds the places of the spoken chunk texts in the text they were cut from. A chunk holds the
// source's lines cleaned for speech: lowercased, odd characters made spaces, "&#xa0;" made one
// space, line terminators (LF, CR LF, CR) made one line feed, and no terminator where one chunk
// ends and the next begins. Chunks are given in order, each once.
class ChunkAlignment {
public:
    explicit ChunkAlignment(const QString& source) : source_(source) {}

    // The source offset of each chunk offset in `offsets` (ascending) of the next chunk. Where
    // pronunciation rules changed the chunk, `rewrites` maps its offsets to those it would have
    // without them; an offset inside a replacement is placed at the start of the words
    // replaced.
    QList<qsizetype> place(const QString& chunk, const QList<qsizetype>& offsets,
                           const speech::RewriteMap& rewrites = {});

private:
    bool atTerminator() const;
    void skipTerminator();

    const QString source_; // shared with the caller's copy, not copied
    qsizetype pos_ = 0;
    bool firstChunk_ = true;
};

} // namespace lumivox
