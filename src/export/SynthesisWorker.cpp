#include "SynthesisWorker.h"

#include "base/Failure.h"
#include "base/FileSystem.h"
#include "speech/WavWriter.h"
#include "SpeechProcess.h"

#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

namespace lumivox {

namespace {
constexpr int kSilenceLevel = 256; // |sample| at or below this counts as a pause
}

SynthesisWorker::SynthesisWorker(SegmentReady segmentReady, ChunkDone chunkDone, int maxWaiting)
    : segmentReady_(std::move(segmentReady)), chunkDone_(std::move(chunkDone)),
      maxWaiting_(maxWaiting), thread_([this] { loop(); }) {}

SynthesisWorker::~SynthesisWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        cancelled_ = true;
        if (child_)
            child_->kill();
    }
    wake_.notify_all();
    thread_.join();
}

void SynthesisWorker::submit(RenderTask task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void SynthesisWorker::segmentTaken() {
    {
        std::lock_guard lock(mutex_);
        --waiting_;
    }
    wake_.notify_all();
}

void SynthesisWorker::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        tasks_.clear();
        if (child_)
            child_->kill();
    }
    wake_.notify_all();
}

void SynthesisWorker::loop() {
    for (;;) {
        RenderTask task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (stopping_)
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        render(task);
    }
}

bool SynthesisWorker::waitForRoom() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return cancelled_ || waiting_ < maxWaiting_; });
    return !cancelled_;
}

void SynthesisWorker::render(const RenderTask& task) {
    std::unique_ptr<speech::WavWriter> writer;
    QString wavPath;
    int segment = 0;
    std::vector<int16_t> pause; // silent samples not yet written: a cut may fall inside them
    // Places in the chunk's spoken samples: where the pause began, how many samples came, and
    // where the open segment's first sample lies (marks are placed by these).
    qint64 pauseStart = 0;
    qint64 received = 0;
    qint64 segmentStart = 0;
    const uint64_t segmentTarget = uint64_t(kSegmentSeconds) * speech::kSampleRate;

    const auto openSegment = [&](qint64 firstSpoken) {
        if (writer)
            return true;
        if (!waitForRoom())
            return false;
        segmentStart = firstSpoken;
        ++segment;
        wavPath = task.wavBase + (segment == 1 ? QString() : QStringLiteral("-%1").arg(segment)) +
                  QStringLiteral(".wav");
        writer = std::make_unique<speech::WavWriter>(wavPath, CommitFile::Durability::Scratch);
        return true;
    };
    const auto closeSegment = [&] {
        if (!writer)
            return;
        writer->close();
        const qint64 samples = qint64(writer->samplesWritten());
        writer.reset();
        if (samples == 0) {
            fs::deleteFile(wavPath, true);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            ++waiting_;
        }
        segmentReady_(task.file, task.chunk, wavPath, samples, segmentStart);
    };
    const auto writePause = [&](size_t from, size_t to) {
        if (to > from)
            writer->write(pause.data() + from, to - from);
    };
    // A pause ends: cut inside it when the segment is long enough, else keep it whole.
    const auto flushPause = [&] {
        if (pause.empty())
            return true;
        if (writer && writer->samplesWritten() >= segmentTarget &&
            pause.size() >= size_t(kMinPauseSamples)) {
            const size_t drop = std::min<size_t>(kCutCompensation, pause.size() / 2);
            const size_t half = (pause.size() - drop) / 2;
            writePause(0, half);
            closeSegment();
            if (!openSegment(pauseStart + qint64(half + drop)))
                return false;
            writePause(half + drop, pause.size());
        } else {
            if (!openSegment(pauseStart))
                return false;
            writePause(0, pause.size());
        }
        pause.clear();
        return true;
    };

    QString failure;
    try {
        SpeechProcess child(task.params, task.textPath, task.wavBase + QStringLiteral(".log"),
                            task.marksPath);
        {
            std::lock_guard lock(mutex_);
            child_ = &child;
            if (cancelled_)
                child.kill();
        }
        struct Detach {
            SynthesisWorker* w;
            ~Detach() {
                std::lock_guard lock(w->mutex_);
                w->child_ = nullptr;
            }
        } detach{this};
        const auto sink = [&](const int16_t* samples, size_t count) {
            size_t i = 0;
            while (i < count) {
                if (std::abs(int(samples[i])) <= kSilenceLevel) {
                    if (pause.empty())
                        pauseStart = received + qint64(i);
                    pause.push_back(samples[i++]);
                    continue;
                }
                if (!flushPause() || !openSegment(received + qint64(i)))
                    return false;
                size_t end = i;
                while (end < count && std::abs(int(samples[end])) > kSilenceLevel)
                    ++end;
                writer->write(samples + i, end - i);
                i = end;
            }
            received += qint64(count);
            std::lock_guard lock(mutex_);
            return !cancelled_;
        };
        // Samples arrive through a pipe; a read may end inside a sample.
        std::vector<int16_t> block(32768);
        size_t have = 0; // bytes in block
        for (;;) {
            char* bytes = reinterpret_cast<char*>(block.data());
            const size_t n = child.read(bytes + have, block.size() * 2 - have);
            if (n == 0)
                break;
            have += n;
            const size_t whole = have / 2;
            if (!sink(block.data(), whole)) {
                child.kill();
                break;
            }
            if (have % 2)
                bytes[0] = bytes[whole * 2];
            have %= 2;
        }
        const QString childFailure = child.finish();
        bool stopped;
        {
            std::lock_guard lock(mutex_);
            stopped = cancelled_;
        }
        fs::deleteFile(task.wavBase + QStringLiteral(".log"), true);
        if (!stopped && !childFailure.isEmpty())
            throw Failure(FailureKind::EngineFailed, childFailure);
        // The closing pause stays with the speech; a chunk of nothing but silence (volume 0)
        // is still audio.
        if (!pause.empty() && openSegment(pauseStart))
            writePause(0, pause.size());
        pause.clear();
        bool cancelled;
        {
            std::lock_guard lock(mutex_);
            cancelled = cancelled_;
        }
        if (cancelled) {
            writer.reset(); // an unfinished WAV file is removed
        } else {
            closeSegment();
        }
    } catch (const std::exception& e) {
        writer.reset();
        if (auto* f = dynamic_cast<const Failure*>(&e))
            failure = f->description();
        else
            failure = QString::fromLocal8Bit(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("Unexpected error");
    }
    chunkDone_(task.file, task.chunk, failure, received);
}

} // namespace lumivox
