#include "SpeechSegments.h"

#include "base/FileSystem.h"

#include <algorithm>

namespace lumivox {

namespace {

// |sample| <= kSilenceLevel without a branch: the shifted value wraps to 0..2 x the level.
bool silent(int16_t sample) {
    constexpr int level = SpeechSegments::kSilenceLevel;
    return uint16_t(uint16_t(sample) + level) <= 2 * level;
}

constexpr size_t kBlock = 64;

// The silent samples of a block: a loop of fixed length that the compiler turns into vector
// code, since every sample of the speech passes here.
int silentIn(const int16_t* block) {
    int n = 0;
    for (size_t k = 0; k < kBlock; ++k)
        n += silent(block[k]) ? 1 : 0;
    return n;
}

// Where the run of silent (or of sounding) samples that starts at i ends.
size_t runEnd(const int16_t* samples, size_t i, size_t count, bool silentRun) {
    const int whole = silentRun ? int(kBlock) : 0;
    while (i + kBlock <= count && silentIn(samples + i) == whole)
        i += kBlock;
    while (i < count && silent(samples[i]) == silentRun)
        ++i;
    return i;
}

} // namespace

SpeechSegments::SpeechSegments(QString wavBase, qint64 segmentSamples, WaitForRoom waitForRoom,
                               Ready ready)
    : wavBase_(std::move(wavBase)), segmentSamples_(std::max<qint64>(1, segmentSamples)),
      waitForRoom_(std::move(waitForRoom)), ready_(std::move(ready)) {}

SpeechSegments::~SpeechSegments() = default;

bool SpeechSegments::open(qint64 firstSpoken) {
    if (writer_)
        return true;
    if (!waitForRoom_())
        return false;
    segmentStart_ = firstSpoken;
    ++segment_;
    wavPath_ = wavBase_ + (segment_ == 1 ? QString() : QStringLiteral("-%1").arg(segment_)) +
               QStringLiteral(".wav");
    writer_ = std::make_unique<speech::WavWriter>(wavPath_, CommitFile::Durability::Scratch);
    return true;
}

void SpeechSegments::close() {
    if (!writer_)
        return;
    writer_->close();
    const qint64 samples = qint64(writer_->samplesWritten());
    writer_.reset();
    if (samples == 0) {
        fs::deleteFile(wavPath_, true);
        return;
    }
    ready_(wavPath_, samples, segmentStart_);
}

// A pause has ended: the segment is cut inside it when it is long enough, else it is kept whole.
bool SpeechSegments::endPause() {
    if (pause_.empty())
        return true;
    const size_t size = pause_.size();
    if (writer_ && qint64(writer_->samplesWritten()) >= segmentSamples_ &&
        size >= size_t(kMinPauseSamples)) {
        const size_t drop = std::min<size_t>(kCutCompensation, size / 2);
        const size_t half = (size - drop) / 2;
        writer_->write(pause_.data(), half);
        close();
        if (!open(pauseStart_ + qint64(half + drop)))
            return false;
        writer_->write(pause_.data() + half + drop, size - half - drop);
    } else {
        if (!open(pauseStart_))
            return false;
        writer_->write(pause_.data(), size);
    }
    pause_.clear();
    return true;
}

bool SpeechSegments::add(const int16_t* samples, size_t count) {
    size_t i = 0;
    while (i < count) {
        // Until the open segment has its length no pause is cut, so the samples go straight
        // in; only then is the speech looked at for a pause to cut in.
        const qint64 written = writer_ ? qint64(writer_->samplesWritten()) : segmentSamples_;
        if (pause_.empty() && written < segmentSamples_) {
            const size_t n = size_t(std::min<qint64>(qint64(count - i), segmentSamples_ - written));
            writer_->write(samples + i, n);
            i += n;
            continue;
        }
        // A run of silent samples joins the pause; a run of sound ends it and is written.
        const bool pause = silent(samples[i]);
        const size_t end = runEnd(samples, i, count, pause);
        if (pause) {
            if (pause_.empty())
                pauseStart_ = received_ + qint64(i);
            pause_.insert(pause_.end(), samples + i, samples + end);
        } else {
            if (!endPause() || !open(received_ + qint64(i)))
                return false;
            writer_->write(samples + i, end - i);
        }
        i = end;
    }
    received_ += qint64(count);
    return true;
}

bool SpeechSegments::finish() {
    // The closing pause stays with the speech; a chunk of nothing but silence (volume 0) is
    // still audio.
    if (!pause_.empty()) {
        if (!open(pauseStart_))
            return false;
        writer_->write(pause_.data(), pause_.size());
        pause_.clear();
    }
    close();
    return true;
}

} // namespace lumivox
