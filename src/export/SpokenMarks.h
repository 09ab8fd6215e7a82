#pragma once

#include "ChapterPlan.h"
#include "Mp3Stream.h"
#include "speech/Synthesizer.h"
#include "SpeechTimeline.h"
#include "SpokenPart.h"
#include "Subtitles.h"
#include "TextAlignment.h"

#include <memory>
#include <QList>
#include <QMap>
#include <QString>

namespace lumivox {

// Where a file's words and sentences fall in its joined audio.
struct PlacedSpeech {
    QList<ChapterMark> chapters;
    QList<TimedLine> lines; // its sentences
    qint64 totalMs = 0;
};

// The speech engine's position marks of one file, placed in the file's text and in its
// spoken samples as its chunks end (in any order), and at last in its joined audio: for
// chapter marks and synchronised text.
class SpokenMarks {
public:
    SpokenMarks() = default;
    // text: the file's text as the reader found it; empty when it was too large to hold (no
    // marks are then placed). language: the text's, for its sentence rules.
    explicit SpokenMarks(QString text, QString language = QString());

    // A chunk was spoken: its marks (chunkBase + ".marks", removed here) in its text
    // (chunkBase + ".txt"), changed by the pronunciation rules where chunkBase + ".map" (removed
    // here) says.
    void addChunk(int chunk, const QString& chunkBase, qint64 spokenSamples);
    // Places the marks in the joined audio of the parts (in join order), with the file's
    // chapters under its title; in a book a file without chapters of its own is one chapter.
    PlacedSpeech place(const QList<SpokenPart>& parts, const mp3::JoinLayout& layout,
                       const QList<TextChapter>& chapters, const QString& title, bool inBook) const;
    // The text and the waiting chunks are no longer needed.
    void clear();

private:
    struct SpokenChunk {
        qint64 samples = 0;
        QList<speech::TextMark> marks;
        QString text;
        speech::RewriteMap rewrites; // where the rules changed the chunk's text
    };

    QString text_;
    QString language_;
    std::shared_ptr<ChunkAlignment> align_;
    SpeechTimeline timeline_;        // marks in the file's spoken samples
    QMap<int, SpokenChunk> waiting_; // chunks end in any order; marks are placed in chunk order
    int nextPlaced_ = 1;
    qint64 spokenSamples_ = 0;           // of the chunks placed so far
    QMap<int, qint64> chunkSpokenStart_; // where each placed chunk starts
};

} // namespace lumivox
