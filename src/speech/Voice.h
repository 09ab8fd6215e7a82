#pragma once

#include "PronunciationRules.h"
#include "Synthesizer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <thread>
#include <utility>

class QAudioSink;
class QIODevice;
class QTimer;

namespace lumivox::speech {

class AudioFeed;
class WavWriter;

// The text of the failure raised when speech should play but there is no audio output.
QString NoAudioDeviceText();
// True when there is a default audio output to play speech on.
bool AudioOutputAvailable();

// A WAV file that a voice speaks into: 22050 Hz, 16-bit, mono PCM, created or replaced by
// open() and complete after close().
class SpeechFileStream {
public:
    SpeechFileStream();
    ~SpeechFileStream();
    void open(const QString& path); // raises a Failure when the file cannot be made
    void close();
    WavWriter* writer() const { return writer_.get(); }

private:
    std::unique_ptr<WavWriter> writer_;
    QString path_;
};

// A speaking voice: a catalogue voice, a volume (a gain, 0..100) and a rate (-10..10), a queue
// of texts spoken one after another on the default audio output, pause and resume, and a
// running state. Synthesis runs on the voice's own thread a clause at a time, so long texts
// start at once with bounded memory; a volume change is heard at once, a rate change from the
// next clause. Destroying the voice silences it. Lives on the thread that made it (the window's).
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
    int rate() const { return rate_; }

    // With a stream, speech goes into that WAV file instead of the audio output.
    void setAudioOutputStream(SpeechFileStream* stream) { stream_ = stream; }

    // Queues the text and returns at once. Raises when there is no audio output.
    void speakAsync(const QString& text) { speakAsync(text, 0, text.size()); }
    // Queues `length` characters of the text from `from` on. The text is shared, not copied:
    // the synthesis thread takes the piece out when it comes to it.
    void speakAsync(const QString& text, qsizetype from, qsizetype length);
    // Speaks the text and returns when it has been spoken (or written to the stream). Window
    // input waits meanwhile; painting goes on. Raises the failure of the synthesis.
    void speak(const QString& text);
    // Reads the text file and speaks its content like speak().
    void speakFile(const QString& path);

    void pause();
    void resume();
    RunningState runningState() const { return state_; }
    bool paused() const { return paused_; }
    // Microseconds of audio the output has processed so far.
    qint64 processedUSecs() const;
    // How many samples of this voice's audio have been heard so far.
    qint64 heardSamples() const;

    // The first failure since the last call (a voice that could not speak, or the audio output
    // lost), or none; taking it clears it. A failure drops the texts still queued.
    std::exception_ptr takeFailure() { return std::exchange(failure_, nullptr); }
    // True once the audio output has gone away (the sound server stopped) during speech.
    bool outputLost() const { return outputLost_; }

    // Sees each block handed to the audio output, after the volume gain (for measurements).
    void setPlaybackTap(std::function<void(const int16_t*, size_t)> tap);

signals:
    // All queued text has been spoken.
    void done();
    // The synthesis thread starts a clause at this rate.
    void clauseStarted(int rate);
    // The audio heard now has reached this place of the text given to speakAsync(): a word
    // (`length` characters) where the engine reports words, else the start of a clause
    // (`length` 0). Sent as the audio is played, not as it is made.
    void spokenAt(qsizetype position, qsizetype length);

private:
    void ensureOutput();
    void workerLoop();
    void jobFinished(std::exception_ptr failure);
    void pump();
    void finish();
    void speakSpan(const VoiceHandle& voice, const QString& spoken, qsizetype origin,
                   const RewriteMap& map, std::vector<int16_t>& samples);
    void reportHeard();

    std::optional<VoiceHandle> handle_;
    std::atomic<int> volume_{100};
    std::atomic<int> rate_{0};
    SpeechFileStream* stream_ = nullptr;

    // Shared with the synthesis thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    struct Job {
        QString text;
        qsizetype from, length;
        VoiceHandle voice;
    };
    std::deque<Job> queue_;
    // Places in the text and the sample where their audio starts, in playing order.
    struct Mark {
        qint64 sample;
        qsizetype position, length;
    };
    std::deque<Mark> marks_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
    qint64 samplesPushed_ = 0; // synthesis thread only

    // Window thread only.
    AudioFeed* feed_ = nullptr;
    QAudioSink* sink_ = nullptr;
    QIODevice* output_ = nullptr;
    QTimer* pump_ = nullptr;
    QByteArray chunk_;
    int pendingJobs_ = 0;
    qint64 tailSilence_ = 0; // bytes of silence written after the last queued text
    bool paused_ = false;
    RunningState state_ = SRSEDone;
    std::exception_ptr failure_;
    bool outputLost_ = false;
};

} // namespace lumivox::speech
