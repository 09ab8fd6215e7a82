#pragma once

#include "ExportProgress.h"

#include <QElapsedTimer>
#include <QList>

namespace lumivox {

// How far a run has come and how long it may still take, from the files' shares of the work:
// a file's share grows with its encoded audio against the audio its text is expected to give.
class ProgressEstimate {
public:
    void start() { clock_.start(); }
    qint64 elapsedMs() const { return clock_.isValid() ? clock_.elapsed() : 0; }
    // A chunk of a file was spoken: the file's speech so far tells how many samples a
    // character gives.
    void noteSpeechRate(qint64 chunkChars, qint64 renderedSamples);
    // Sets the fraction, the elapsed and the remaining time of the progress.
    void estimate(const QList<FileProgress>& files, ExportProgress& progress) const;

private:
    QElapsedTimer clock_;
    double samplesPerChar_ = 0;
};

} // namespace lumivox
