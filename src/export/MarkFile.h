#pragma once

#include "speech/Engine.h"
#include "speech/PronunciationRules.h"

#include <cstdio>
#include <QList>
#include <QString>

namespace lumivox {

// The engine's position marks of one chunk, passed from the speech child to the export in a
// file beside the chunk's audio: one line "S offset sample" or "W offset sample" per mark.
class MarkFileWriter {
public:
    // Raises a Failure when the file cannot be made.
    explicit MarkFileWriter(const QString& path);
    ~MarkFileWriter();
    void add(const speech::TextMark& mark);
    // Raises a Failure when a write failed.
    void close();

private:
    QString path_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    int errorNumber_ = 0; // errno of the first failed write
};

// The marks of a mark file; at most maxMarks are read. A missing file gives none; lines that are
// not marks are skipped.
QList<speech::TextMark> ReadMarkFile(const QString& path, qsizetype maxMarks = 50'000'000);

// Where pronunciation rules changed a chunk's text, passed from the chunker to the placing of
// its marks in a file beside the chunk: one line "changedFrom changedLength from length" per
// replacement, in chunk offsets with and without the rules. Raises a Failure when the file
// cannot be written.
void WriteRewriteFile(const QString& path, const speech::RewriteMap& map);
// The map of a rewrite file; a missing file gives none, lines that are not rewrites and
// rewrites out of order are skipped.
speech::RewriteMap ReadRewriteFile(const QString& path, qsizetype maxRewrites = 50'000'000);

} // namespace lumivox
