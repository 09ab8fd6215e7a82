#include "AudioOutput.h"

#include "AudioFeed.h"
#include "base/Failure.h"
#include "WavWriter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <QTimer>
#include <vector>

namespace lumivox::speech {

namespace {
// Synthesis runs at most this far ahead of what the sound server has taken.
constexpr size_t kFeedCapacity = kSampleRate / 2;
// What the sound server holds ahead of the speaker.
constexpr uint32_t kServerBufferBytes = kSampleRate / 4 * 2;
// How often the output is topped up and looked at while speaking.
constexpr int kTickMsecs = 20;
// How close the played time must come to the written audio to count as all played.
constexpr qint64 kPlayedOutSlackUSecs = 10000;
// Longest wait for the sound server to answer a connection or a new stream.
constexpr auto kAnswerTime = std::chrono::seconds(5);

bool settled(pa_context_state_t s) {
    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
}
bool settled(pa_stream_state_t s) {
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
}

[[noreturn]] void refuse() {
    throw Failure(FailureKind::NoAudio, NoAudioDeviceText());
}
} // namespace

QString NoAudioDeviceText() {
    return QStringLiteral("No audio output device was found, so the speech cannot be played. "
                          "Start a sound server (PulseAudio or PipeWire) and try again.");
}

// One connection to the sound server with its own event thread, and at most one playback
// stream on it. Its callbacks run on that thread; everything else takes the thread's lock.
struct PulseConnection {
    explicit PulseConnection(AudioFeed* feed) : feed(feed) {}
    ~PulseConnection();
    // Connects (and opens the stream when asked); raises the no-audio failure.
    void open(bool withStream);

    void lock() { pa_threaded_mainloop_lock(loop); }
    void unlock() { pa_threaded_mainloop_unlock(loop); }
    // With the lock held: moves what the server has room for from the feed to the stream.
    void fill();
    // With the lock held: has the server play what it holds, even less than it waits for
    // before it starts.
    void playOut();
    void cork(bool on);

    AudioFeed* const feed;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::vector<int16_t> scratch;
    std::atomic<bool> lost{false};
    qint64 writtenBytes = 0; // with the lock held
    bool triggered = false;  // with the lock held
    // The stream ran out of audio after the last write: all of it has gone to the sink.
    std::atomic<bool> ranOut{false};
    qint64 lastUSecs = 0;

    // The states as the callbacks saw them, for the bounded waits of open().
    std::mutex mutex;
    std::condition_variable changed;
    pa_context_state_t contextState = PA_CONTEXT_UNCONNECTED;
    pa_stream_state_t streamState = PA_STREAM_UNCONNECTED;

    static void onContextState(pa_context* c, void* self);
    static void onStreamState(pa_stream* s, void* self);
    static void onWritable(pa_stream*, size_t, void* self);
    static void onUnderflow(pa_stream*, void* self);
};

void PulseConnection::onContextState(pa_context* c, void* self) {
    auto* conn = static_cast<PulseConnection*>(self);
    const pa_context_state_t state = pa_context_get_state(c);
    {
        std::lock_guard lock(conn->mutex);
        conn->contextState = state;
    }
    if (!PA_CONTEXT_IS_GOOD(state))
        conn->lost = true;
    conn->changed.notify_all();
}

void PulseConnection::onStreamState(pa_stream* s, void* self) {
    auto* conn = static_cast<PulseConnection*>(self);
    const pa_stream_state_t state = pa_stream_get_state(s);
    {
        std::lock_guard lock(conn->mutex);
        conn->streamState = state;
    }
    if (state == PA_STREAM_FAILED)
        conn->lost = true;
    conn->changed.notify_all();
}

void PulseConnection::onWritable(pa_stream*, size_t, void* self) {
    static_cast<PulseConnection*>(self)->fill();
}

void PulseConnection::onUnderflow(pa_stream*, void* self) {
    static_cast<PulseConnection*>(self)->ranOut = true;
}

void PulseConnection::open(bool withStream) {
    loop = pa_threaded_mainloop_new();
    if (!loop)
        refuse();
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Lumivox");
    if (!context)
        refuse();
    pa_context_set_state_callback(context, &PulseConnection::onContextState, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0)
        refuse();
    {
        std::unique_lock wait(mutex);
        if (!changed.wait_for(wait, kAnswerTime, [&] { return settled(contextState); }) ||
            contextState != PA_CONTEXT_READY)
            refuse();
    }
    if (!withStream)
        return;
    lock();
    const pa_sample_spec format{PA_SAMPLE_S16LE, uint32_t(kSampleRate), 1};
    stream = pa_stream_new(context, "Speech", &format, nullptr);
    int result = -1;
    if (stream) {
        pa_stream_set_state_callback(stream, &PulseConnection::onStreamState, this);
        pa_stream_set_write_callback(stream, &PulseConnection::onWritable, this);
        pa_stream_set_underflow_callback(stream, &PulseConnection::onUnderflow, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = kServerBufferBytes;
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        const auto flags = pa_stream_flags_t(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        result = pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr);
    }
    unlock();
    if (result < 0)
        refuse();
    std::unique_lock wait(mutex);
    if (!changed.wait_for(wait, kAnswerTime, [&] { return settled(streamState); }) ||
        streamState != PA_STREAM_READY)
        refuse();
}

PulseConnection::~PulseConnection() {
    // The event thread ends first, so no callback runs while the rest is let go.
    if (loop)
        pa_threaded_mainloop_stop(loop);
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    if (loop)
        pa_threaded_mainloop_free(loop);
}

void PulseConnection::fill() {
    if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY)
        return;
    const size_t room = pa_stream_writable_size(stream);
    if (room == size_t(-1) || room < sizeof(int16_t))
        return;
    scratch.resize(room / sizeof(int16_t));
    const size_t n = feed->take(scratch.data(), scratch.size());
    if (n > 0 && pa_stream_write(stream, scratch.data(), n * sizeof(int16_t), nullptr, 0,
                                 PA_SEEK_RELATIVE) == 0) {
        writtenBytes += qint64(n * sizeof(int16_t));
        ranOut = false;
    }
}

void PulseConnection::playOut() {
    if (triggered || !stream)
        return;
    triggered = true;
    if (pa_operation* o = pa_stream_trigger(stream, nullptr, nullptr))
        pa_operation_unref(o);
}

void PulseConnection::cork(bool on) {
    if (!stream)
        return;
    if (pa_operation* o = pa_stream_cork(stream, on ? 1 : 0, nullptr, nullptr))
        pa_operation_unref(o);
    // The played time stands still from the cork on: fresh timing from the server at once
    // instead of at the next automatic update.
    if (pa_operation* o = pa_stream_update_timing_info(stream, nullptr, nullptr))
        pa_operation_unref(o);
}

bool AudioOutputAvailable() {
    try {
        AudioFeed none(1);
        PulseConnection probe(&none);
        probe.open(false);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

AudioOutput::AudioOutput(QObject* parent)
    : QObject(parent), feed_(new AudioFeed(kFeedCapacity, this)), ticker_(new QTimer(this)) {
    feed_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    ticker_->setInterval(kTickMsecs);
    connect(ticker_, &QTimer::timeout, this, &AudioOutput::tick);
    // New audio goes to the server at once rather than at the next tick.
    feed_->setArrivalNotice([this] {
        QMetaObject::invokeMethod(
            this, [this] { tick(); }, Qt::QueuedConnection);
    });
}

AudioOutput::~AudioOutput() {
    abort();
}

void AudioOutput::start() {
    if (connection_)
        return;
    auto connection = std::make_unique<PulseConnection>(feed_);
    connection->open(true); // a failed start takes its connection with it
    connection_ = std::move(connection);
    if (paused_) {
        connection_->lock();
        connection_->cork(true);
        connection_->unlock();
    }
    ticker_->start();
}

void AudioOutput::setVolume(int volume) {
    feed_->setVolume(volume);
}

void AudioOutput::setTap(std::function<void(const int16_t*, size_t)> tap) {
    feed_->setTap(std::move(tap));
}

void AudioOutput::setMoreComing(bool more) {
    moreComing_ = more;
    if (!more || !connection_)
        return;
    if (reported_) {
        // Played out: the next audio goes to a new stream, so nothing of it is taken for late
        // and dropped by the server; the time goes on from where the old one ended.
        earlierUSecs_ = processedUSecs();
        connection_.reset();
        reported_ = false;
        start();
        return;
    }
    connection_->lock();
    connection_->triggered = false;
    connection_->unlock();
    ticker_->start();
}

void AudioOutput::pause() {
    if (paused_)
        return;
    frozenUSecs_ = -1;
    frozenUSecs_ = processedUSecs();
    paused_ = true;
    if (connection_) {
        connection_->lock();
        connection_->cork(true);
        connection_->unlock();
    }
}

void AudioOutput::resume() {
    if (!paused_)
        return;
    paused_ = false;
    if (connection_) {
        connection_->lock();
        connection_->cork(false);
        connection_->unlock();
    }
}

qint64 AudioOutput::processedUSecs() const {
    if (!connection_)
        return earlierUSecs_;
    // Paused, the time stands where the pause found it (the server's own figure still moves
    // by its latency once the stream is corked).
    if (paused_ && frozenUSecs_ >= 0)
        return frozenUSecs_;
    PulseConnection& c = *connection_;
    c.lock();
    pa_usec_t usecs = 0;
    if (c.stream && !c.lost && pa_stream_get_time(c.stream, &usecs) == 0)
        c.lastUSecs = std::max(c.lastUSecs, qint64(usecs));
    c.unlock();
    return earlierUSecs_ + c.lastUSecs;
}

void AudioOutput::abort() {
    feed_->abort();
}

void AudioOutput::tick() {
    if (!connection_ || reported_)
        return;
    PulseConnection& c = *connection_;
    if (c.lost) {
        reported_ = true;
        ticker_->stop();
        emit lost();
        return;
    }
    c.lock();
    c.fill();
    const bool last = !moreComing_ && !paused_ && feed_->empty();
    if (last)
        c.playOut();
    const qint64 written = c.writtenBytes;
    c.unlock();
    emit progressed();
    // All given audio has been played once the stream ran out after the last of it, or the
    // played time reached what was written.
    constexpr qint64 kBytesPerSecond = kSampleRate * qint64(sizeof(int16_t));
    if (last &&
        (c.ranOut || c.lastUSecs + kPlayedOutSlackUSecs >= written * 1000000 / kBytesPerSecond)) {
        reported_ = true;
        ticker_->stop();
        emit playedOut();
    }
}

} // namespace lumivox::speech
