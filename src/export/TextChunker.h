#pragma once

#include <functional>
#include <QString>

namespace lumivox {

class Interaction;
namespace speech {
class RuleSet;
}

// How much text one chunk may hold at a speaking rate of -10..10: at most lineLimit - 1 lines,
// and it ends after the line that brings it to sizeLimitKB x 1024 characters or more. Slow
// speech gets smaller chunks so that each chunk's audio stays about as long.
struct ChunkLimits {
    int lineLimit;
    int sizeLimitKB;
};
ChunkLimits ChunkLimitsForRate(int rate);

// One line made ready for speech: "&#xa0;" becomes a space, the text is lowercased, letters,
// digits and marks of every script are kept, as are space ! , . ; ?, the marks that end or split
// sentences in other scripts (。、؟। ...) and an apostrophe between two letters; every other
// character (NUL included) becomes a space. One pass over the line.
QString CleanLineForSpeech(const QString& line);

// The name of chunk file number: the path without its extension, the number with at least
// three digits, ".txt" ("/tmp/r/output.txt", 7 -> "/tmp/r/output007.txt").
QString ChunkFileName(const QString& inputPath, int number);

// Lines longer than this are read and cleaned in pieces, so memory stays bounded; a chunk may
// then end inside such a line, after a space.
inline constexpr qsizetype kLinePiece = 65536;

// Cuts a text file into numbered chunk files (UTF-8, lines separated by a line break), cleaning
// every line, with the limits for the rate, reading the file piece by piece. Deletes the input
// file and returns the number of chunk files (at least 1; a last empty chunk is counted).
// Raises the first failure (a write that fails: "Disk full"). keepGoing, when given, is asked
// between pieces; when it says false the cutting ends with the failure "Cancelled".
// With pronunciation rules, each line is rewritten by them before it is cleaned.
int CutTextFile(const QString& inputPath, int rate, const std::function<bool()>& keepGoing = {},
                const speech::RuleSet* rules = nullptr);

// The same under the error report of CutTextFileFSO: a failure is shown once and the cutting
// ends there.
int CutTextFileFSO(Interaction& ui, const QString& inputPath, int rate,
                   const speech::RuleSet* rules = nullptr);

} // namespace lumivox
