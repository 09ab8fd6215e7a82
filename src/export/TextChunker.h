#pragma once

#include <functional>
#include <memory>
#include <QString>

namespace lumivox {

class ChunkCutter;
class Interaction;
class SourceText;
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

// Cuts a text into numbered chunk files one chunk at a time, as the text is read, with the
// limits for the rate and the pronunciation rules (copied) when given: a text of any size
// starts being spoken after its first chunk, and only the chunks cut ahead are on disk. The
// chunks are those CutTextFile makes of the same text.
class ChunkStream {
public:
    // chunkPath names the chunk files as ChunkFileName does.
    ChunkStream(std::unique_ptr<SourceText> input, const QString& chunkPath, ChunkLimits limits,
                const speech::RuleSet* rules = nullptr);
    ~ChunkStream();
    ChunkStream(const ChunkStream&) = delete;
    ChunkStream& operator=(const ChunkStream&) = delete;

    // Writes the next chunk file; false when the text has no more (nothing is written then).
    // The text's last chunk may be empty. Raises the first failure; keepGoing, when given, is
    // asked between pieces, and when it says false the cutting ends with "Cancelled".
    bool cutNext(const std::function<bool()>& keepGoing = {});
    bool ended() const { return ended_; }
    int chunks() const;        // chunk files written
    qint64 characters() const; // in the chunk files written
    qint64 bytesRead() const;  // of the source, while it is being read

private:
    std::unique_ptr<SourceText> input_;
    std::unique_ptr<speech::RuleSet> rules_;
    std::unique_ptr<ChunkCutter> cutter_;
    bool ended_ = false;
};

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
