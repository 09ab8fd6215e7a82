#include "SynthesisWorker.h"

#include "base/Failure.h"
#include "SpeechProcess.h"
#include "SpeechProtocol.h"

#include <algorithm>
#include <exception>

namespace lumivox {

namespace protocol = speech_protocol;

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
    std::lock_guard lock(mutex_);
    --waiting_;
    if (child_ && !child_->send(protocol::kRoomLine))
        child_->kill(); // it stopped reading: the chunk it speaks fails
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

void SynthesisWorker::releaseIfIdle() {
    std::unique_ptr<SpeechProcess> idle;
    {
        std::lock_guard lock(mutex_);
        // An idle worker's thread waits for a task and does not touch its process.
        if (rendering_ || !tasks_.empty() || !process_)
            return;
        idle = std::move(process_);
        child_ = nullptr;
    }
    // Destroyed outside the lock: it is killed and reaped.
}

void SynthesisWorker::loop() {
    for (;;) {
        RenderTask task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (stopping_)
                break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            rendering_ = true;
        }
        render(task);
    }
    endProcess();
}

// A new process learns how many segments it may make before an encoder takes one.
void SynthesisWorker::startProcess() {
    auto process = std::make_unique<SpeechProcess>();
    std::lock_guard lock(mutex_);
    for (int room = maxWaiting_ - waiting_; room > 0; --room)
        process->send(protocol::kRoomLine);
    if (cancelled_)
        process->kill();
    process_ = std::move(process);
    child_ = process_.get();
}

void SynthesisWorker::endProcess() {
    {
        std::lock_guard lock(mutex_);
        child_ = nullptr;
    }
    process_.reset(); // kills and reaps it
}

// Speaks the chunk through the process; the failure, empty when it was spoken.
QString SynthesisWorker::speak(const RenderTask& task, qint64& spokenSamples) {
    if (!process_)
        startProcess();
    {
        std::lock_guard lock(mutex_);
        process_->clearErrors();
        const protocol::Order order{task.params,   task.segmentSeconds, task.tailSegmentSeconds,
                                    task.textPath, task.wavBase,        task.marksPath};
        if (!process_->send(protocol::OrderLine(order)))
            process_->kill();
    }
    while (const std::optional<QByteArray> line = process_->readLine()) {
        const std::optional<protocol::Report> report = protocol::ParseReport(*line);
        if (!report) {
            process_->kill(); // it says what it should not: it ends, and the chunk fails
            continue;
        }
        if (report->kind == protocol::Report::Kind::Segment) {
            {
                std::lock_guard lock(mutex_);
                ++waiting_;
            }
            segmentReady_(task.file, task.chunk, report->wavPath, report->samples,
                          report->spokenStart);
            spokenSamples = report->spokenStart + report->samples;
            continue;
        }
        spokenSamples = report->samples;
        if (report->kind == protocol::Report::Kind::Failed)
            return report->reason.isEmpty() ? QStringLiteral("Unexpected error") : report->reason;
        return QString();
    }
    // The process ended in the middle of the chunk: the chunk fails, the next one starts anew.
    QString reason = process_->finish();
    endProcess();
    return reason.isEmpty() ? QStringLiteral("The speech engine stopped unexpectedly") : reason;
}

void SynthesisWorker::render(const RenderTask& task) {
    QString failure;
    qint64 spokenSamples = 0;
    try {
        failure = speak(task, spokenSamples);
    } catch (const std::exception& e) {
        endProcess();
        const auto* f = dynamic_cast<const Failure*>(&e);
        failure = f ? f->description() : QString::fromLocal8Bit(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("Unexpected error");
    }
    {
        std::lock_guard lock(mutex_);
        if (cancelled_)
            failure.clear(); // a cancelled chunk has no failure of its own
        rendering_ = false;
    }
    chunkDone_(task.file, task.chunk, failure, spokenSamples);
}

} // namespace lumivox
