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

// A place in the text that the audio has reached, as the engine reports it.
struct TextMark {
    enum Kind { Sentence, Word };
    Kind kind = Word;
    qsizetype position = 0; // in UTF-16 characters of the text given to the engine
    qsizetype length = 0;   // of the word; 0 when the engine does not tell
    qint64 sample = 0;      // where it starts in the audio of that call
};
using MarkSink = std::function<void(const TextMark&)>;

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
    // False for an engine that speaks through programs of its own, one per call: its calls
    // need no lock and may run side by side.
    virtual bool inProcess() const { return true; }
    // The engine's voices in its own order; none when the engine is not installed. Raises a
    // Failure saying why in a sentence when it is installed but cannot be loaded.
    virtual QList<EngineVoice> voices() = 0;
    // Speaks the text with the voice at the given words per minute into the sink, at 22050 Hz
    // mono, full volume. Raises "Class not registered" when the voice cannot be loaded.
    virtual void synthesize(const QByteArray& voiceId, const QString& text, int wordsPerMinute,
                            const SampleSink& sink) = 0;
    // The same, also reporting where in the text the audio is, when the engine can tell.
    virtual void synthesizeMarked(const QByteArray& voiceId, const QString& text,
                                  int wordsPerMinute, const SampleSink& sink, const MarkSink&) {
        synthesize(voiceId, text, wordsPerMinute, sink);
    }
};

std::shared_ptr<Engine> MakeEspeakEngine();
std::shared_ptr<Engine> MakeFliteEngine();
std::shared_ptr<Engine> MakeFestivalEngine();

} // namespace lumivox::speech
