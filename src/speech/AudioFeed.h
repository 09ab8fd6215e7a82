#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <QIODevice>

namespace lumivox::speech {

// Samples on their way from the synthesis thread to the audio sink. The writer blocks while the
// feed holds its capacity, so synthesis runs only a little ahead of playback and memory stays
// bounded. The sink reads through QIODevice; the volume gain is applied as the samples leave,
// so a volume change is heard at once.
class AudioFeed : public QIODevice {
public:
    explicit AudioFeed(size_t capacitySamples, QObject* parent = nullptr);

    // Called on the synthesis thread. Returns false when the feed was aborted.
    bool push(const int16_t* samples, size_t count);
    // Wakes a blocked writer and refuses further samples.
    void abort();
    bool empty() const;
    // Moves up to `max` samples out, with the gain applied and the tap told; any thread.
    size_t take(int16_t* out, size_t max);

    void setVolume(int volume) { volume_ = volume; }
    // Sees every block handed to the sink, after the gain.
    void setTap(std::function<void(const int16_t*, size_t)> tap) { tap_ = std::move(tap); }

    // Called on the writer's thread when samples arrive in an empty feed.
    void setArrivalNotice(std::function<void()> notice) { arrival_ = std::move(notice); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable space_;
    std::deque<int16_t> samples_;
    bool aborted_ = false;
    std::atomic<int> volume_{100};
    std::function<void(const int16_t*, size_t)> tap_;
    std::function<void()> arrival_;
};

} // namespace lumivox::speech
