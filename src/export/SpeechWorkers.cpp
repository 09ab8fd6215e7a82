#include "SpeechWorkers.h"

#include "base/CpuCount.h"

#include <algorithm>
#include <QThread>

namespace lumivox {

int SpeechWorkers::defaultCount() {
    return std::max(1, UsableCpuCount() / 2);
}

SpeechWorkers::SpeechWorkers(int count, QObject* parent) : QObject(parent) {
    // The workers call from their threads; the calls cross to this object's thread queued,
    // and are dropped with it (its destructor first waits for the threads).
    for (int w = 0; w < std::max(1, count); ++w) {
        workers_.push_back(std::make_unique<SynthesisWorker>(
            [this, w](int file, int chunk, const QString& wav, qint64 samples, qint64 spokenStart) {
                QMetaObject::invokeMethod(
                    this,
                    [=, this] { emit segmentReady(w, file, chunk, wav, samples, spokenStart); },
                    Qt::QueuedConnection);
            },
            [this, w](int file, int chunk, const QString& failure, qint64 spokenSamples) {
                QMetaObject::invokeMethod(
                    this,
                    [=, this] {
                        busy_[size_t(w)] = false;
                        emit chunkDone(w, file, chunk, failure, spokenSamples);
                    },
                    Qt::QueuedConnection);
            },
            2));
        busy_.push_back(false);
    }
}

SpeechWorkers::~SpeechWorkers() {
    for (auto& worker : workers_)
        worker->cancel(); // kills its speech child at once
    workers_.clear();     // waits for the workers' threads, whose children are gone
}

int SpeechWorkers::idle() const {
    for (size_t w = 0; w < busy_.size(); ++w)
        if (!busy_[w])
            return int(w);
    return -1;
}

void SpeechWorkers::submit(int worker, const RenderTask& task) {
    busy_[size_t(worker)] = true;
    workers_[size_t(worker)]->submit(task);
}

void SpeechWorkers::segmentTaken(int worker) {
    workers_[size_t(worker)]->segmentTaken();
}

void SpeechWorkers::releaseIdle() {
    for (auto& worker : workers_)
        worker->releaseIfIdle();
}

} // namespace lumivox
