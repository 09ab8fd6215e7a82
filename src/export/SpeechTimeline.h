#pragma once

#include "speech/Engine.h"

#include <QList>
#include <QString>

namespace lumivox {

// Where the words of a text are spoken in the audio made from it, from the engine's own
// position marks. A text may be spoken in several pieces (chunks); each piece's marks are
// added with the offset of its text in the whole text and the sample where its audio begins in
// the whole audio, or through a SampleLayout when parts of the piece's audio were left out or
// moved (cut pauses, the encoder's frames).
class SpeechTimeline {
public:
    struct Mark {
        speech::TextMark::Kind kind = speech::TextMark::Sentence;
        qsizetype textOffset = 0; // in the whole text
        qint64 sample = 0;        // in the whole audio
    };

    // One mark in whole-text offsets and whole-audio samples. Marks may come in any order.
    void add(speech::TextMark::Kind kind, qsizetype textOffset, qint64 sample);
    // The marks of one piece: its text starts at textBase, its audio at sampleBase.
    void addPiece(qsizetype textBase, qint64 sampleBase, const QList<speech::TextMark>& marks);

    bool isEmpty() const { return marks_.isEmpty(); }
    // All marks in text order (a word and its sentence at the same place: the sentence first).
    const QList<Mark>& marks() const;

    // The sample at which the text from `offset` on starts being spoken: that of the first
    // mark at or after the offset; -1 when no mark lies there.
    qint64 sampleAt(qsizetype offset) const;
    // The sentence starts, in text order.
    QList<Mark> sentences() const;
    // The sentence start nearest to `sample` among those in [from, to), or the nearest word
    // start there when no sentence starts there; -1 when there is none.
    qint64 nearestPause(qint64 sample, qint64 from, qint64 to) const;

private:
    void sort() const;
    mutable QList<Mark> marks_;
    mutable bool sorted_ = true;
};

// Where spoken samples land in the joined audio: each run of spoken samples starts at some
// sample of the joined stream. Samples left out between runs (a cut pause) map to the start
// of the next run.
class SampleLayout {
public:
    // Runs are added in spoken order.
    void addRun(qint64 spokenStart, qint64 length, qint64 joinedStart);
    qint64 toJoined(qint64 spoken) const;
    bool isEmpty() const { return runs_.isEmpty(); }

private:
    struct Run {
        qint64 spokenStart, length, joinedStart;
    };
    QList<Run> runs_;
};

// The timeline with every sample moved through the layout.
SpeechTimeline Relaid(const SpeechTimeline& timeline, const SampleLayout& layout);

// Samples in milliseconds at the engine's rate, rounded to the nearest.
qint64 SamplesToMs(qint64 samples, int sampleRate);

} // namespace lumivox
