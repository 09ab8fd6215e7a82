#include "Voice.h"

#include "AudioFeed.h"
#include "base/Failure.h"
#include "base/FileSystem.h"
#include "TextClauses.h"
#include "WavWriter.h"

#include <cerrno>
#include <cstdio>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <limits>
#include <vector>

namespace lumivox::speech {

namespace {
// Longest clause handed to the engine at once while reading aloud.
constexpr qsizetype kClauseLength = 400;
// Longest piece of a line the pronunciation rules see at once.
constexpr qsizetype kRuleSpan = 4000;
// Synthesis runs at most this far ahead of what the audio output has taken.
constexpr size_t kFeedCapacity = kSampleRate / 2;
// What the audio output itself holds ahead of the speaker.
constexpr int kSinkBufferBytes = kSampleRate / 4 * 2;

// How often the output is topped up while speaking.
constexpr int kPumpMsecs = 20;
// How long a stopped output is kept before it is deleted.
constexpr int kRetiredSinkMsecs = 2000;
} // namespace

QString NoAudioDeviceText() {
    return QStringLiteral("No audio output device was found, so the speech cannot be played. "
                          "Start a sound server (PulseAudio or PipeWire) and try again.");
}

bool AudioOutputAvailable() {
    return !QMediaDevices::defaultAudioOutput().isNull();
}

SpeechFileStream::SpeechFileStream() = default;
SpeechFileStream::~SpeechFileStream() = default;

void SpeechFileStream::open(const QString& path) {
    writer_.reset();
    // The writer commits the file whole at close(); until then it has no name, so a kill
    // leaves nothing, and a read-only file in its place is kept and refused here.
    path_ = path;
    writer_ = std::make_unique<WavWriter>(path);
}

void SpeechFileStream::close() {
    if (!writer_)
        return;
    const std::unique_ptr<WavWriter> writer = std::move(writer_);
    writer->close(); // raises (and leaves nothing) when it could not be written whole
}

Voice::Voice(QObject* parent) : QObject(parent) {}

Voice::~Voice() {
    stop_ = true;
    wake_.notify_all();
    if (feed_)
        feed_->abort();
    if (worker_.joinable())
        worker_.join();
    if (sink_) {
        sink_->stop();
        // Qt's PulseAudio sink can still be called back by the sound server's thread for a
        // moment after it stops (a new reading replacing this voice crashed there now and
        // then): the stopped sink is deleted a little later instead of at once.
        QTimer::singleShot(kRetiredSinkMsecs, sink_, &QObject::deleteLater);
    }
}

void Voice::setVoice(int catalogueIndex) {
    handle_ = ResolveVoice(catalogueIndex);
}

void Voice::setVolume(int volume) {
    volume_ = std::clamp(volume, 0, 100);
    if (feed_)
        feed_->setVolume(volume_);
}

void Voice::setRate(int rate) {
    rate_ = std::clamp(rate, -10, 10);
}

void Voice::setPlaybackTap(std::function<void(const int16_t*, size_t)> tap) {
    ensureOutput();
    feed_->setTap(std::move(tap));
}

void Voice::ensureOutput() {
    if (sink_)
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        throw Failure(5, NoAudioDeviceText());
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!feed_) {
        feed_ = new AudioFeed(kFeedCapacity, this);
        feed_->setVolume(volume_);
        // New audio goes to the output at once rather than at the next tick.
        feed_->setArrivalNotice(
            [this] { QMetaObject::invokeMethod(this, &Voice::pump, Qt::QueuedConnection); });
        feed_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    sink_ = new QAudioSink(device, format);
    sink_->setBufferSize(kSinkBufferBytes);
    output_ = sink_->start();
    if (!output_ || sink_->error() == QAudio::OpenError)
        throw Failure(5, NoAudioDeviceText());
    pump_ = new QTimer(this);
    pump_->setInterval(kPumpMsecs);
    connect(pump_, &QTimer::timeout, this, &Voice::pump);
}

// Moves what the output has room for from the feed to the output, and sees when all is played.
void Voice::pump() {
    if (paused_ || !sink_)
        return;
    if (sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
        // The sound server went away: nothing more can be played.
        outputLost_ = true;
        if (!failure_)
            failure_ = std::make_exception_ptr(Failure(5, NoAudioDeviceText()));
        finish();
        return;
    }
    const qint64 room = sink_->bytesFree() & ~qint64(1);
    if (room > 0) {
        chunk_.resize(room);
        const qint64 n = feed_->read(chunk_.data(), room);
        if (n > 0)
            output_->write(chunk_.constData(), n);
    }
    reportHeard();
    if (pendingJobs_ != 0 || !feed_->empty())
        return;
    // The output starts playing only once it holds a buffer's worth: a reading shorter than
    // that (a lone "." gives a few milliseconds) would never play, and never end. Silence
    // after the last of the speech fills the buffer so all of it is played out.
    if (tailSilence_ < sink_->bufferSize()) {
        const qint64 n = std::min<qint64>(sink_->bytesFree(), sink_->bufferSize() - tailSilence_);
        if (n > 0) {
            chunk_.fill(0, n & ~qint64(1));
            tailSilence_ += output_->write(chunk_.constData(), chunk_.size());
        }
        return;
    }
    if (sink_->state() == QAudio::IdleState || sink_->bytesFree() >= sink_->bufferSize())
        finish();
}

void Voice::speakAsync(const QString& text, qsizetype from, qsizetype length) {
    ensureOutput();
    if (!handle_)
        handle_ = ResolveVoice(-1);
    if (!worker_.joinable())
        worker_ = std::thread([this] { workerLoop(); });
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({text, from, length, *handle_});
    }
    ++pendingJobs_;
    tailSilence_ = 0;
    state_ = SRSEIsSpeaking;
    if (!paused_)
        pump_->start();
    wake_.notify_one();
}

void Voice::workerLoop() {
    std::vector<int16_t> samples;
    for (;;) {
        QString text;
        qsizetype origin = 0;
        VoiceHandle voice;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            Job& job = queue_.front();
            origin = job.from;
            text = job.from == 0 && job.length == job.text.size()
                       ? std::move(job.text)
                       : job.text.mid(job.from, job.length);
            voice = std::move(job.voice);
            queue_.pop_front();
        }
        std::exception_ptr failure;
        try {
            // The rules of the moment, for this voice's languages; applied a line at a time
            // as the reading comes to it, so a long text starts at once.
            const RuleSet rules = ActiveRules()->forLanguages(voice.languages);
            for (qsizetype pos = 0; pos < text.size() && !stop_;) {
                const qsizetype end = NextLineEnd(text, pos, kRuleSpan);
                const QStringView line = QStringView(text).mid(pos, end - pos);
                RewriteMap map;
                const QString spoken =
                    rules.empty() ? line.toString() : rules.applyToLine(line, &map);
                speakSpan(voice, spoken, origin + pos, map, samples);
                pos = end;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (stop_)
            return;
        QMetaObject::invokeMethod(
            this, [this, failure] { jobFinished(failure); }, Qt::QueuedConnection);
    }
}

// Speaks a rewritten line clause by clause. `origin` is where the line starts in the caller's
// text; the map leads positions in the rewritten line back to it.
void Voice::speakSpan(const VoiceHandle& voice, const QString& spoken, qsizetype origin,
                      const RewriteMap& map, std::vector<int16_t>& samples) {
    for (qsizetype pos = 0; pos < spoken.size() && !stop_;) {
        const qsizetype end = NextClauseEnd(spoken, pos, kClauseLength);
        const QString clause = spoken.mid(pos, end - pos);
        const qsizetype clauseAt = pos;
        pos = end;
        if (clause.trimmed().isEmpty())
            continue;
        const int rate = rate_;
        emit clauseStarted(rate);
        samples.clear();
        // The clause's first character, then each word as the engine reaches it.
        qsizetype first = 0;
        while (first < clause.size() && clause[first].isSpace())
            ++first;
        std::vector<Mark> marks{{0, origin + map.originalPosition(clauseAt + first), 0}};
        const MarkSink markSink = [&](const TextMark& m) {
            if (m.kind != TextMark::Word)
                return;
            const qsizetype from = map.originalPosition(clauseAt + m.position);
            const qsizetype to = map.originalPosition(clauseAt + m.position + m.length);
            marks.push_back({m.sample, origin + from, std::max<qsizetype>(0, to - from)});
        };
        SynthesizeWith(
            voice, clause, rate, 100,
            [&](const int16_t* s, size_t n) {
                samples.insert(samples.end(), s, s + n);
                return !stop_;
            },
            markSink);
        {
            std::lock_guard lock(mutex_);
            for (Mark& m : marks)
                marks_.push_back(
                    {samplesPushed_ + std::min<qint64>(m.sample, qint64(samples.size())),
                     m.position, m.length});
        }
        samplesPushed_ += qint64(samples.size());
        if (!feed_->push(samples.data(), samples.size()))
            return;
    }
}

void Voice::jobFinished(std::exception_ptr failure) {
    --pendingJobs_;
    if (failure) {
        if (!failure_)
            failure_ = failure;
        // A voice that failed says nothing more of what was queued: the reading ends.
        std::lock_guard lock(mutex_);
        pendingJobs_ -= int(queue_.size());
        queue_.clear();
    }
    pump();
}

void Voice::finish() {
    if (state_ == SRSEDone)
        return;
    state_ = SRSEDone;
    if (pump_)
        pump_->stop();
    emit done();
}

void Voice::pause() {
    if (paused_)
        return;
    paused_ = true;
    if (sink_) {
        pump_->stop();
        sink_->suspend();
    }
}

void Voice::resume() {
    if (!paused_)
        return;
    paused_ = false;
    if (sink_) {
        sink_->resume();
        if (state_ != SRSEDone)
            pump_->start();
    }
}

qint64 Voice::processedUSecs() const {
    return sink_ ? sink_->processedUSecs() : 0;
}

qint64 Voice::heardSamples() const {
    return processedUSecs() * kSampleRate / 1000000;
}

// Tells the place of the text whose audio is heard now, once per new place.
void Voice::reportHeard() {
    const qint64 heard = heardSamples();
    std::optional<Mark> reached;
    {
        std::lock_guard lock(mutex_);
        while (!marks_.empty() && marks_.front().sample <= heard) {
            reached = marks_.front();
            marks_.pop_front();
        }
    }
    if (reached)
        emit spokenAt(reached->position, reached->length);
}

void Voice::speak(const QString& text) {
    if (stream_) {
        WavWriter& writer = requireObject(stream_->writer());
        const VoiceHandle voice = handle_ ? *handle_ : ResolveVoice(-1);
        const int rate = rate_;
        const int volume = volume_;
        const QString spoken = ActiveRules()->forLanguages(voice.languages).applyToText(text);
        std::exception_ptr failure;
        // The synthesis runs off the window's thread; the window keeps painting meanwhile.
        QThread* thread = QThread::create([&] {
            try {
                SynthesizeWith(voice, spoken, rate, volume, [&](const int16_t* s, size_t n) {
                    writer.write(s, n);
                    return true;
                });
            } catch (...) {
                failure = std::current_exception();
            }
        });
        QEventLoop loop;
        connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
        thread->start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        thread->wait();
        delete thread;
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    failure_ = nullptr;
    speakAsync(text);
    if (state_ != SRSEDone) {
        QEventLoop loop;
        connect(this, &Voice::done, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Voice::speakFile(const QString& path) {
    auto reader = fs::TextReader::open(path);
    speak(reader->read(std::numeric_limits<qsizetype>::max() / 4));
}

} // namespace lumivox::speech
