#pragma once

#include "SynthesisWorker.h"

#include <memory>
#include <QObject>
#include <QString>
#include <vector>

namespace lumivox {

// The speech workers of a run, each speaking one chunk at a time on its own thread; what they
// make arrives as signals on this object's thread.
class SpeechWorkers : public QObject {
    Q_OBJECT
public:
    // Each worker waits while two of its segments are not yet taken by an encoder.
    explicit SpeechWorkers(int count, QObject* parent = nullptr);
    ~SpeechWorkers() override; // stops the chunks in progress and waits for the threads

    // An idle worker; -1 when all are busy.
    int idle() const;
    void submit(int worker, const RenderTask& task);
    // An encoder took one of the worker's segments: it may speak further.
    void segmentTaken(int worker);
    // Ends the speech processes of the workers that have no chunk (from any thread).
    void releaseIdle();

    // Half the usable CPUs, at least one.
    static int defaultCount();

signals:
    void segmentReady(int worker, int file, int chunk, const QString& wav, qint64 samples,
                      qint64 spokenStart);
    // The worker is idle again when this comes.
    void chunkDone(int worker, int file, int chunk, const QString& failure, qint64 spokenSamples);

private:
    std::vector<std::unique_ptr<SynthesisWorker>> workers_;
    std::vector<bool> busy_;
};

} // namespace lumivox
