#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <QObject>
#include <QString>

class QTimer;

namespace lumivox::speech {

class AudioFeed;
struct PulseConnection;

// The text of the failure raised when speech should play but there is no audio output.
QString NoAudioDeviceText();
// True when a sound server answers, so speech can be played.
bool AudioOutputAvailable();

// Speech on its way to the sound server: a feed that the synthesis fills, a playback stream of
// its own on a connection of its own (so a sound server that restarted is reached again by the
// next output), pause and resume, and the news that all was played or that the server went
// away. Lives on the thread that made it; the sound server's thread only takes from the feed.
class AudioOutput : public QObject {
    Q_OBJECT
public:
    explicit AudioOutput(QObject* parent = nullptr);
    ~AudioOutput() override;

    // Connects and opens the stream. Raises the no-audio failure when the server cannot be
    // reached or refuses the stream; nothing of a failed start is kept, and it may be retried.
    void start();
    bool started() const { return connection_ != nullptr; }

    AudioFeed& feed() { return *feed_; }
    void setVolume(int volume);
    // Sees each block handed to the sound server, after the volume gain. Set before start().
    void setTap(std::function<void(const int16_t*, size_t)> tap);

    // More audio is coming (true), or what the feed holds is the last of it (false): then the
    // output plays it out and sends playedOut().
    void setMoreComing(bool more);
    void pause();
    void resume();
    bool paused() const { return paused_; }
    // Microseconds of audio the sound server has played so far.
    qint64 processedUSecs() const;

    // Wakes a writer blocked on the feed and refuses further samples (before destruction).
    void abort();

signals:
    // Every few milliseconds while started: the heard position may have moved.
    void progressed();
    // All audio given has been played and no more is coming.
    void playedOut();
    // The sound server went away: nothing more can be played.
    void lost();

private:
    void tick();

    AudioFeed* feed_;
    QTimer* ticker_;
    std::unique_ptr<PulseConnection> connection_;
    bool moreComing_ = true;
    bool paused_ = false;
    bool reported_ = false;   // playedOut() or lost() was sent for the current audio
    qint64 earlierUSecs_ = 0; // played on streams before the current one
    qint64 frozenUSecs_ = -1; // the played time when the pause began
};

} // namespace lumivox::speech
