/*
 * The bounded queue that carries samples from the synthesis thread to the sound sink. Every method
 * takes the one mutex: push waits on the space condition until the deque is under capacity, take
 * drains it and then wakes that writer, and abort empties it and lets any waiting push return
 * false. The gain and the tap work on the caller's copy after the lock is released.
 */
#include "AudioFeed.h"

#include "Synthesizer.h"

#include <algorithm>

namespace lumivox::speech {

AudioFeed::AudioFeed(size_t capacitySamples, QObject* parent)
    : QIODevice(parent), capacity_(std::max<size_t>(capacitySamples, 1)) {}

bool AudioFeed::push(const int16_t* samples, size_t count) {
    while (count > 0) {
        bool wasEmpty = false;
        {
            std::unique_lock lock(mutex_);
            space_.wait(lock, [&] { return aborted_ || samples_.size() < capacity_; });
            if (aborted_)
                return false;
            wasEmpty = samples_.empty();
            // A block larger than the free room goes in parts: capacity 11025 holding 11000 and
            // count 100 copies 25 now and waits for a reader before the other 75.
            const size_t n = std::min(count, capacity_ - samples_.size());
            samples_.insert(samples_.end(), samples, samples + n);
            samples += n;
            count -= n;
        }
        // The notice runs after the lock is released, so it may call take without deadlocking on
        // the same mutex.
        if (wasEmpty && arrival_)
            arrival_();
    }
    return true;
}

void AudioFeed::abort() {
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        samples_.clear();
    }
    space_.notify_all();
}

bool AudioFeed::empty() const {
    std::lock_guard lock(mutex_);
    return samples_.empty();
}

qint64 AudioFeed::bytesAvailable() const {
    std::lock_guard lock(mutex_);
    return qint64(samples_.size() * sizeof(int16_t)) + QIODevice::bytesAvailable();
}

size_t AudioFeed::take(int16_t* out, size_t max) {
    size_t n = 0;
    {
        std::lock_guard lock(mutex_);
        n = std::min(samples_.size(), max);
        std::copy_n(samples_.begin(), n, out);
        samples_.erase(samples_.begin(), samples_.begin() + qsizetype(n));
    }
    // The writer is woken only once room has been made; gain and tap touch the copy in out, never
    // the queue.
    if (n > 0) {
        space_.notify_all();
        ApplyGain(out, n, volume_);
        if (tap_)
            tap_(out, n);
    }
    return n;
}

qint64 AudioFeed::readData(char* data, qint64 maxSize) {
    // Odd byte counts round down to whole samples: maxSize 7 takes 3 samples and returns 6.
    const size_t n = take(reinterpret_cast<int16_t*>(data), size_t(maxSize) / sizeof(int16_t));
    return qint64(n * sizeof(int16_t));
}

} // namespace lumivox::speech
