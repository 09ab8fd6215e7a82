#pragma once

#include "AudioOutput.h"
#include "SpeechFileStream.h"
#include "Synthesizer.h"

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <QObject>
#include <QString>
#include <utility>

namespace lumivox::speech {

class SynthesisQueue;

// A speaking voice: a catalogue voice, a volume (a gain, 0..100) and a rate (-10..10), a queue
// of texts spoken one after another on the default audio output (or into a WAV file), pause
// and resume, and a running state. Speaking returns at once; done() tells when all is spoken.
// Synthesis runs on the voice's own thread a clause at a time, so long texts start at once with
// bounded memory; a volume change is heard at once, a rate change from the next clause.
// Destroying the voice silences it at once. Lives on the thread that made it (the window's).
class Voice : public QObject {
    Q_OBJECT
public:
    enum RunningState { SRSEDone = 1, SRSEIsSpeaking = 2 };

    explicit Voice(QObject* parent = nullptr);
    ~Voice() override;

    // The voice at a catalogue index (-1: the locale's voice). Later speech uses it; raises
    // "Class not registered" when it cannot be had.
    void setVoice(int catalogueIndex);
    void setVolume(int volume);
    int volume() const { return volume_; }
    void setRate(int rate);
    int rate() const;

    // With a stream, speech goes into that WAV file instead of the audio output. Set before
    // the first text is queued; the stream must outlive the speech (until done()).
    void setAudioOutputStream(SpeechFileStream* stream) { stream_ = stream; }

    // Queues the text and returns at once. Raises when there is no audio output.
    void speakAsync(const QString& text) { speakAsync(text, 0, text.size()); }
    // Queues `length` characters of the text from `from` on. The text is shared, not copied:
    // the synthesis thread takes the piece out when it comes to it.
    void speakAsync(const QString& text, qsizetype from, qsizetype length);
    // Reads the text file (with the one text decoder) and queues its content.
    void speakFileAsync(const QString& path);

    void pause();
    void resume();
    RunningState runningState() const { return state_; }
    bool paused() const;
    // Microseconds of audio the output has processed so far.
    qint64 processedUSecs() const;
    // How many samples of this voice's audio have been heard so far.
    qint64 heardSamples() const;

    // The first failure since the last call (a voice that could not speak, the file that could
    // not be written, or the audio output lost), or none; taking it clears it. A failure ends
    // the reading: the texts still queued are dropped.
    std::exception_ptr takeFailure() { return std::exchange(failure_, nullptr); }
    // True once the audio output has gone away (the sound server stopped) during speech.
    bool outputLost() const { return outputLost_; }

    // Sees each block handed to the audio output, after the volume gain (for measurements).
    void setPlaybackTap(std::function<void(const int16_t*, size_t)> tap);

signals:
    // All queued text has been spoken, or a failure ended the speech (see takeFailure()).
    void done();
    // The synthesis thread starts a clause at this rate.
    void clauseStarted(int rate);
    // The audio heard now has reached this place of the text given to speakAsync(): a word
    // (`length` characters) where the engine reports words, else the start of a clause
    // (`length` 0). Sent as the audio is played, not as it is made.
    void spokenAt(qsizetype position, qsizetype length);

private:
    void prepareDestination();
    void pieceFinished(std::exception_ptr failure);
    void outputGone();
    void reportHeard();
    void finish();

    std::optional<VoiceHandle> handle_;
    std::atomic<int> volume_{100};
    SpeechFileStream* stream_ = nullptr;
    AudioOutput* output_;
    SynthesisQueue* queue_;
    bool destinationSet_ = false;
    int pendingPieces_ = 0;
    RunningState state_ = SRSEDone;
    std::exception_ptr failure_;
    bool outputLost_ = false;
};

} // namespace lumivox::speech
