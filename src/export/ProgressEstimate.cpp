#include "ProgressEstimate.h"

#include <algorithm>

namespace lumivox {

void ProgressEstimate::noteSpeechRate(qint64 chunkChars, qint64 renderedSamples) {
    if (chunkChars > 0 && renderedSamples > 0)
        samplesPerChar_ = double(renderedSamples) / double(chunkChars);
}

void ProgressEstimate::estimate(const QList<FileProgress>& files, ExportProgress& progress) const {
    // Work is measured in source bytes; a file's share grows with its encoded audio.
    double total = 0;
    double done = 0;
    for (const FileProgress& f : files) {
        total += double(f.size);
        if (f.finished) {
            done += double(f.size);
            continue;
        }
        if (f.encodedSamples == 0)
            continue;
        double expected = double(f.renderedSamples);
        if (!f.renderDone && samplesPerChar_ > 0)
            expected = std::max(expected, samplesPerChar_ * double(f.totalChars));
        if (expected > 0)
            done += double(f.size) * std::min(1.0, double(f.encodedSamples) / expected) * 0.98;
    }
    progress.fraction = total > 0 ? std::min(1.0, done / total) : 0;
    progress.elapsedMs = elapsedMs();
    if (progress.fraction > 0.01)
        progress.remainingMs =
            qint64(double(progress.elapsedMs) * (1 - progress.fraction) / progress.fraction);
}

} // namespace lumivox
