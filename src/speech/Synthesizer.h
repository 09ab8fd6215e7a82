#pragma once

#include "Engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <QList>
#include <QString>

// Speech synthesis without a window: the voice catalogue and rendering text to 22050 Hz,
// 16-bit mono samples. The engines keep global state, so every call is serialised here and
// may come from any thread.
namespace lumivox::speech {

struct VoiceInfo {
    QString description; // e.g. "eSpeak NG English (America)"
    QString engine;      // "espeak-ng", "flite", "festival", "piper" or "command"
    QByteArray id;       // the engine's identifier of the voice
    QString language;    // its first language tag, e.g. "en-us"
};

// All installed voices of all engines: first the voice for the user's language (from LANG;
// English when no voice matches it), then the others in the engines' own order (eSpeak NG,
// Flite, Festival, then the voices the user installed: Piper and command voices). The same
// order at every call, so stored indexes keep their voice. An engine that is installed but
// cannot be loaded adds no voices and is named once per run on standard error; the other
// engines' voices stay. Raises "Class not registered" when no engine gives a voice.
QList<VoiceInfo> VoiceCatalogue();

struct SpeechParams {
    int voiceIndex = -1; // index into VoiceCatalogue(); -1: the voice for the user's locale
    int volume = 100;    // 0..100, a gain
    int rate = 0;        // -10..10
};

// Words per minute for a rate of -10..10: 0 is the normal 175, -10 the slowest and 10 the
// fastest speed eSpeak NG speaks at, in equal ratios between, so all 21 positions differ.
// Flite stretches its durations by the same ratio to its own normal speed.
int WordsPerMinute(int rate);

// A voice of the catalogue, looked up once for many calls.
struct VoiceHandle {
    std::shared_ptr<Engine> engine;
    QByteArray id;
    QStringList languages; // lower-case language tags the voice speaks
};

// The voice at a catalogue index (-1: the locale's voice, index 0). Raises "Class not
// registered" when there is no such voice or its engine cannot be loaded.
VoiceHandle ResolveVoice(int voiceIndex);

// Speaks the text with a resolved voice, rate -10..10 and volume 0..100 (a gain) into the sink;
// with `marks`, also where in the text the audio is (when the engine can tell).
void SynthesizeWith(const VoiceHandle& voice, const QString& text, int rate, int volume,
                    const SampleSink& sink, const MarkSink& marks = {});

// Scales samples by a volume of 0..100 in place.
void ApplyGain(int16_t* samples, size_t count, int volume);

// Speaks the text into the sink (with `marks`, also where in the text the audio is). Raises
// "Class not registered" when the voice or its engine cannot be loaded.
void Synthesize(const QString& text, const SpeechParams& params, const SampleSink& sink,
                const MarkSink& marks = {});

// Speaks the text into a new WAV file (replacing one that is there).
void RenderToWavFile(const QString& text, const QString& wavPath, const SpeechParams& params);

// Speaks the content of a text file (read with the one text decoder) into a new WAV file.
void RenderTextFileToWav(const QString& textFile, const QString& wavPath,
                         const SpeechParams& params);

// What a rendering shows for a failure of its speech call: for a voice whose engine cannot be
// loaded, "Class not registered" and the advice to pick another voice; empty for any other
// failure, which is dropped without a message.
QString RenderFailureMessage(const QString& description);

} // namespace lumivox::speech
