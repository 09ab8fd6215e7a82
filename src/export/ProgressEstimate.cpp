#include "ProgressEstimate.h"

#include <algorithm>

namespace lumivox {

void ProgressEstimate::noteSpeechRate(qint64 chunkChars, qint64 renderedSamples) {
    if (chunkChars > 0 && renderedSamples > 0)
        samplesPerChar_ = double(renderedSamples) / double(chunkChars);
}

void ProgressEstimate::estimate(const QList<FileProgress>& files, ExportProgress& progress) const {
    // Work is measured in source bytes. Half of a file's share grows with the audio spoken,
    // half with the audio encoded, both against the audio its characters are expected to give
    // (from the chunks spoken so far; before the first one, from an ordinary speaking speed),
    // so that the bar moves through every phase of a long file.
    constexpr double kGuessSamplesPerChar = 1500; // about 15 characters a second at 22050 Hz
    const double perChar = samplesPerChar_ > 0 ? samplesPerChar_ : kGuessSamplesPerChar;
    double total = 0;
    double done = 0;
    for (const FileProgress& f : files) {
        total += double(f.size);
        if (f.finished) {
            done += double(f.size);
            continue;
        }
        double expected = double(f.renderedSamples);
        if (!f.renderDone)
            expected = std::max(expected, perChar * double(f.totalChars));
        if (expected > 0)
            done += double(f.size) * 0.98 *
                    (0.5 * std::min(1.0, double(f.renderedSamples) / expected) +
                     0.5 * std::min(1.0, double(f.encodedSamples) / expected));
    }
    progress.fraction = total > 0 ? std::min(1.0, done / total) : 0;
    progress.elapsedMs = elapsedMs();
    if (progress.fraction > 0.01)
        progress.remainingMs =
            qint64(double(progress.elapsedMs) * (1 - progress.fraction) / progress.fraction);
}

} // namespace lumivox
