#pragma once

#include "speech/WavWriter.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <QString>
#include <vector>

namespace lumivox {

// Cuts one chunk's speech, as it is made, into WAV segments of about `segmentSamples` each, so
// that encoding can start before the chunk is spoken to its end. A cut falls inside a pause of
// the speech; a little of each cut pause is left out to make up for the silence the encoder
// adds at the start and end of every file. Segments are "<wavBase>.wav", "<wavBase>-2.wav", ...
class SpeechSegments {
public:
    // Called before a segment is begun; false stops the chunk (add() and finish() then give
    // false).
    using WaitForRoom = std::function<bool()>;
    // A segment is complete under its name. spokenStart: where its first sample lies in the
    // chunk's spoken samples (a cut leaves a few samples out).
    using Ready = std::function<void(const QString& wavPath, qint64 samples, qint64 spokenStart)>;

    SpeechSegments(QString wavBase, qint64 segmentSamples, WaitForRoom waitForRoom, Ready ready);
    ~SpeechSegments(); // a segment still open is dropped: it leaves no file

    // Takes the next samples of the speech; raises a Failure when a segment cannot be written.
    bool add(const int16_t* samples, size_t count);
    // The speech has ended: the closing pause stays with the last segment, which is completed.
    bool finish();
    // Segments begun from now on are cut after about this many samples.
    void setSegmentSamples(qint64 samples) { segmentSamples_ = std::max<qint64>(1, samples); }
    // All samples the speech made so far.
    qint64 received() const { return received_; }

    static constexpr int kSilenceLevel = 256; // |sample| at or below: a pause
    static constexpr int kMinPauseSamples = speech::kSampleRate / 5; // 0.2 s
    static constexpr int kCutCompensation = 1400; // samples the encoder adds at a cut

private:
    bool open(qint64 firstSpoken);
    void close();
    bool endPause();

    const QString wavBase_;
    qint64 segmentSamples_;
    WaitForRoom waitForRoom_;
    Ready ready_;
    std::unique_ptr<speech::WavWriter> writer_;
    QString wavPath_;
    int segment_ = 0;
    std::vector<int16_t> pause_; // silent samples not yet written: a cut may fall inside them
    qint64 pauseStart_ = 0;      // where the pause began in the spoken samples
    qint64 received_ = 0;
    qint64 segmentStart_ = 0; // where the open segment's first sample lies
};

} // namespace lumivox
