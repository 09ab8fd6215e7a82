/*
 * Runs encoder child processes for queued jobs, at most limit_ at once and in submission order,
 * and turns each process's end into one encoded() signal. submit() queues a job and calls pump(),
 * which starts processes while there is room. A process's finished signal, or its failed start,
 * reaches onEnded(), which frees the slot, builds the result and pumps again. A timer calls
 * watch(), which kills a process whose output file stopped growing; that end also comes through
 * onEnded(), carrying the stalled flag kept in watches_.
 */
#include "EncoderPool.h"

#include "base/CpuCount.h"

#include "AudiobookJob.h"
#include "base/PathHelpers.h"
#include "Encoder.h"

#include <algorithm>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

namespace lumivox {

EncodeJob AudiobookEncodeJob(int file, const QString& jobFile, const QString& encoded) {
    // Part -1 marks a whole-file worker job, so ExportRun hands its result to the audiobook path.
    // wav stays empty, and mp3 is the file the worker writes.
    return {file, -1, {}, encoded, {QString::fromLatin1(kAudiobookWorkerMode), jobFile}};
}

int EncoderPool::defaultLimit() {
    return UsableCpuCount();
}

int EncoderPool::stallSecondsFromEnvironment() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("LUMIVOX_ENCODER_STALL_SECONDS", &ok);
    // A variable that is unset, not a number, zero or negative gives the default of 60.
    return ok && seconds > 0 ? seconds : 60;
}

EncoderPool::EncoderPool(QString encoder, int limit, int stallSeconds, QObject* parent)
    : QObject(parent), encoder_(std::move(encoder)), limit_(std::max(1, limit)),
      stallMs_(qint64(std::max(1, stallSeconds)) * 1000), watchdog_(new QTimer(this)) {
    clock_.start();
    // Checks at least once a second, and more often for short stall times: a 2-second stall gives
    // 500 ms ticks.
    watchdog_->setInterval(int(std::min<qint64>(1000, stallMs_ / 4)));
    connect(watchdog_, &QTimer::timeout, this, &EncoderPool::watch);
    watchdog_->start();
}

EncoderPool::~EncoderPool() {
    stop();
}

void EncoderPool::submit(const EncodeJob& job) {
    if (stopped_)
        return;
    queue_.push_back(job);
    pump();
}

void EncoderPool::stop() {
    stopped_ = true;
    watchdog_->stop();
    queue_.clear();
    // Disconnecting first keeps the killed processes' finished signals from reaching onEnded(), so
    // no encoded() follows stop().
    for (QProcess* p : std::as_const(processes_)) {
        p->disconnect(this);
        KillChild(*p);
        p->waitForFinished(2000); // killed: it ends at once
        delete p;
    }
    processes_.clear();
    watches_.clear();
}

void EncoderPool::pump() {
    while (!stopped_ && processes_.size() < limit_ && !queue_.empty()) {
        const EncodeJob job = queue_.front();
        queue_.pop_front();
        // A slot connected to started may call stop(). The check after it keeps a stopped pool
        // from starting a process for the job it just took.
        emit started(job);
        if (stopped_)
            return;
        auto* process = new QProcess(this);
        processes_.append(process);
        // A size of -1 never matches a real size, so the first watch tick counts as growth and
        // sets grewAt to that tick's time.
        watches_.insert(process, {job.mp3, -1, clock_.elapsed(), false});
        connect(process, &QProcess::finished, this, [=, this] { onEnded(process, job); });
        connect(process, &QProcess::errorOccurred, this, [=, this](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                onEnded(process, job);
        });
        if (job.arguments.isEmpty())
            StartChild(*process, encoder_, EncoderArguments(job.wav, job.mp3));
        else // the program itself, wherever it was started from
            StartChild(*process, QStringLiteral("/proc/self/exe"), job.arguments);
    }
}

EncodeResult EncoderPool::resultOf(const QProcess& process, const EncodeJob& job,
                                   bool stalled) const {
    EncodeResult r;
    r.code = ProcessResult(process);
    r.stalled = stalled;
    if (stalled)
        r.failure = QStringLiteral("The encoder stopped responding");
    else if (r.code <= kStartFailureBase + 100 && r.code >= kStartFailureBase)
        r.failure = QStringLiteral("The encoder %1 could not be started")
                        .arg(job.arguments.isEmpty() ? encoder_ : process.program());
    else if (r.code == 0 && !IsExistingFile(job.mp3))
        r.failure = job.arguments.isEmpty() ? QStringLiteral("The encoder made no MP3 file")
                                            : QStringLiteral("The encoder made no file");
    else if (r.code != 0)
        r.failure = QStringLiteral("The encoder failed (exit code %1)").arg(r.code);
    return r;
}

void EncoderPool::onEnded(QProcess* process, const EncodeJob& job) {
    if (!processes_.removeOne(process))
        return; // already handled: a failed start can also report an end
    const bool stalled = watches_.value(process).stalled;
    watches_.remove(process);
    const EncodeResult result = resultOf(*process, job, stalled);
    process->deleteLater();
    emit encoded(job, result);
    pump();
}

// An encoder whose MP3 file has not grown for the stall time is stopped; its job fails.
void EncoderPool::watch() {
    const qint64 now = clock_.elapsed();
    for (QProcess* process : std::as_const(processes_)) {
        Watch& w = watches_[process];
        const qint64 size = QFileInfo(w.mp3).size();
        if (size != w.size) {
            w.size = size;
            w.grewAt = now;
        } else if (!w.stalled && now - w.grewAt > stallMs_) {
            w.stalled = true;
            KillChild(*process); // its end is handled by onEnded
        }
    }
}

} // namespace lumivox
