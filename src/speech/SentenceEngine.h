#pragma once

#include "Engine.h"

#include <functional>
#include <QStringList>

namespace lumivox::speech {

// An engine that reports no marks of its own. The text is spoken a sentence at a time and the
// first sound of each sentence is its mark, so that the highlight, chapters and subtitles
// follow these engines as they follow eSpeak NG's own marks.
class SentenceEngine : public Engine {
public:
    void synthesize(const QByteArray& voiceId, const QString& text, int wordsPerMinute,
                    const SampleSink& sink) override;
    void synthesizeMarked(const QByteArray& voiceId, const QString& text, int wordsPerMinute,
                          const SampleSink& sink, const MarkSink& marks) override;

    // Sentences longer than this are cut at white space: engines build a whole sentence in
    // memory.
    static constexpr qsizetype kSentenceLength = 1000;
    // A sample no louder than this is silence: a sentence's mark is at its first louder one.
    static constexpr int kSilenceLevel = 256;

protected:
    // Called with the index of a sentence before its first sample is handed to the sink.
    using SentenceStart = std::function<void(qsizetype index)>;
    // Speaks the sentences one after another at 22050 Hz into the sink, calling `start` before
    // each one's samples (also for a sentence that gives none). Stops when the sink says so.
    virtual void speakSentences(const QByteArray& voiceId, const QStringList& sentences,
                                int wordsPerMinute, const SampleSink& sink,
                                const SentenceStart& start) = 0;
};

// How much an engine stretches its normal durations for a speed in words per minute, taking
// 175 words per minute as its normal speed (Flite's and Festival's Duration_Stretch).
double DurationStretch(int wordsPerMinute);

} // namespace lumivox::speech
