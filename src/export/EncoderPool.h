#pragma once

#include <deque>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

namespace lumivox {

// One WAV file to encode into one MP3 file; file and part say whose it is. A job with
// arguments runs the program's own audiobook worker with them instead (a whole M4B or Opus
// file, part -1); mp3 is then the file it writes.
struct EncodeJob {
    int file = 0;
    qsizetype part = 0;
    QString wav;
    QString mp3;
    QStringList arguments;
};

// The job that encodes a whole M4B or Opus file from the job file (AudiobookJob.h) into
// `encoded`; file 0 is a book.
EncodeJob AudiobookEncodeJob(int file, const QString& jobFile, const QString& encoded);

// How an encoding ended: failure is empty when the MP3 file was made, else the one reason.
struct EncodeResult {
    int code = 0;         // by the rules of ProcessResult
    bool stalled = false; // stopped by the watchdog
    QString failure;
};

// Encodes WAV files with the encoder, at most `limit` processes at once, in the order they were
// submitted. A watchdog stops an encoder whose MP3 file has not grown for `stallSeconds`; its
// job fails with "The encoder stopped responding". Every submitted job ends in exactly one
// encoded(), unless stop() comes first; then none follows.
class EncoderPool : public QObject {
    Q_OBJECT
public:
    EncoderPool(QString encoder, int limit, int stallSeconds, QObject* parent = nullptr);
    ~EncoderPool() override; // stops

    void submit(const EncodeJob& job);
    // Kills every encoder and drops the jobs waiting; no signal follows.
    void stop();
    int running() const { return int(processes_.size()); }

    // The machine's cores, at least two.
    static int defaultLimit();
    // LUMIVOX_ENCODER_STALL_SECONDS when set, else 60.
    static int stallSecondsFromEnvironment();

signals:
    void started(const lumivox::EncodeJob& job); // an encoder took the job's WAV file
    void encoded(const lumivox::EncodeJob& job, const lumivox::EncodeResult& result);

private:
    struct Watch { // an encoder's progress, to stop one that hangs
        QString mp3;
        qint64 size = -1;
        qint64 grewAt = 0; // clock_ time of the last growth
        bool stalled = false;
    };

    void pump();
    void onEnded(QProcess* process, const EncodeJob& job);
    void watch();
    EncodeResult resultOf(const QProcess& process, const EncodeJob& job, bool stalled) const;

    const QString encoder_;
    const int limit_;
    const qint64 stallMs_;
    std::deque<EncodeJob> queue_;
    QList<QProcess*> processes_;
    QHash<QProcess*, Watch> watches_;
    QTimer* watchdog_;
    QElapsedTimer clock_;
    bool stopped_ = false;
};

} // namespace lumivox
