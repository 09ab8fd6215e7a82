#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <QByteArray>
#include <QList>
#include <QString>

namespace lumivox::speech {

// Receives successive blocks of 22050 Hz samples; returns false to stop the synthesis.
using SampleSink = std::function<bool(const int16_t* samples, size_t count)>;

// A place in the text that the engine reached, reported by the engine itself: the sentence or
// word that starts at textOffset (a UTF-16 index into the text given to synthesize()) begins
// at `sample` of the audio that call produced.
struct SpeechMark {
    enum Kind { Sentence, Word };
    Kind kind = Sentence;
    qsizetype textOffset = 0;
    qint64 sample = 0;
};
using MarkSink = std::function<void(const SpeechMark&)>;

// One voice as an engine offers it.
struct EngineVoice {
    QString description;   // shown in the voice list, e.g. "eSpeak NG English (America)"
    QByteArray id;         // the engine's own identifier of the voice
    QStringList languages; // lower-case language tags, e.g. "en-us", "en"
    QList<int> priorities; // per language: 1 is the best fit for it, larger numbers worse
};

// A speech engine behind the catalogue. Engines keep global state: every call is made with the
// engine lock held (see Synthesizer.cpp), never concurrently.
class Engine {
public:
    virtual ~Engine() = default;
    virtual QString name() const = 0;
    // The engine's voices in its own order. Raises "Class not registered" when it cannot load.
    virtual QList<EngineVoice> voices() = 0;
    // Speaks the text with the voice at the given words per minute into the sink, at 22050 Hz
    // mono, full volume. Raises "Class not registered" when the voice cannot be loaded.
    virtual void synthesize(const QByteArray& voiceId, const QString& text, int wordsPerMinute,
                            const SampleSink& sink) = 0;
    // The same, also reporting where sentences and words begin, in text order. An engine
    // that knows no positions reports none.
    virtual void synthesizeWithMarks(const QByteArray& voiceId, const QString& text,
                                     int wordsPerMinute, const SampleSink& sink,
                                     const MarkSink& marks) {
        (void)marks;
        synthesize(voiceId, text, wordsPerMinute, sink);
    }
};

std::shared_ptr<Engine> MakeEspeakEngine();
std::shared_ptr<Engine> MakeFliteEngine();

} // namespace lumivox::speech
