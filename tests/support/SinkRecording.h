#pragma once

#include "support/EventLoop.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <vector>

namespace lumivox::test {

inline constexpr int kRecordingRate = 22050;

// What the null sink plays, recorded from its monitor, with the wall-clock time of each
// sample (the time of the first sample estimated from when the blocks arrived).
struct SinkRecording {
    QProcess parec;
    QByteArray pcm;
    qint64 startMs = std::numeric_limits<qint64>::max();
    const QElapsedTimer& clock;

    explicit SinkRecording(const QElapsedTimer& c) : clock(c) {
        QObject::connect(&parec, &QProcess::readyReadStandardOutput, [this] {
            pcm += parec.readAllStandardOutput();
            // A block arrives at once after its last sample was played, or later: the
            // earliest estimate is the best one.
            startMs =
                std::min(startMs, clock.elapsed() - qint64(pcm.size() / 2) * 1000 / kRecordingRate);
        });
    }
    bool start() {
        parec.start("parec", {"--device=@DEFAULT_MONITOR@", "--format=s16le", "--rate=22050",
                              "--channels=1", "--raw", "--latency-msec=10"});
        return parec.waitForStarted(5000) && runUntil([&] { return pcm.size() > kRecordingRate; });
    }
    ~SinkRecording() {
        parec.kill();
        parec.waitForFinished(5000);
    }
    // Where a piece of audio is in the recording: the best match within `reach` samples of
    // `near` (a plain correlation; the sound server's resampling keeps the shape).
    qsizetype locate(const std::vector<int16_t>& piece, qsizetype near, qsizetype reach) const {
        const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
        const qsizetype n = pcm.size() / 2;
        const qsizetype length = std::min<qsizetype>(qsizetype(piece.size()), 4096);
        qsizetype best = -1;
        double bestScore = 0;
        for (qsizetype at = std::max<qsizetype>(0, near - reach);
             at <= std::min(n - length, near + reach); ++at) {
            double score = 0;
            for (qsizetype i = 0; i < length; i += 2)
                score += double(s[at + i]) * piece[size_t(i)];
            if (best < 0 || score > bestScore) {
                best = at;
                bestScore = score;
            }
        }
        return best;
    }
    qsizetype firstLoud(qsizetype from = 0) const {
        const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
        for (qsizetype i = from; i < pcm.size() / 2; ++i)
            if (std::abs(int(s[i])) > 300)
                return i;
        return -1;
    }
    // The last sample louder than the level, or -1.
    qsizetype lastLoud(int level = 300) const {
        const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
        for (qsizetype i = pcm.size() / 2 - 1; i >= 0; --i)
            if (std::abs(int(s[i])) > level)
                return i;
        return -1;
    }
    qint64 wallMs(qsizetype sample) const {
        return startMs + qint64(sample) * 1000 / kRecordingRate;
    }
};

} // namespace lumivox::test
