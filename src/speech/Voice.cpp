#include "Voice.h"

#include "AudioFeed.h"
#include "base/Failure.h"
#include "base/FileSystem.h"
#include "SynthesisQueue.h"
#include "WavWriter.h"

#include <limits>
#include <vector>

namespace lumivox::speech {

Voice::Voice(QObject* parent)
    : QObject(parent), output_(new AudioOutput(this)), queue_(new SynthesisQueue(this)) {
    connect(queue_, &SynthesisQueue::pieceFinished, this, &Voice::pieceFinished);
    connect(queue_, &SynthesisQueue::clauseStarted, this, &Voice::clauseStarted);
    connect(output_, &AudioOutput::progressed, this, &Voice::reportHeard);
    connect(output_, &AudioOutput::playedOut, this, &Voice::finish);
    connect(output_, &AudioOutput::lost, this, &Voice::outputGone);
}

Voice::~Voice() {
    // The synthesis thread is woken (also from a full feed) and waited for before the
    // output and its connection go.
    queue_->stop();
}

void Voice::setVoice(int catalogueIndex) {
    handle_ = ResolveVoice(catalogueIndex);
}

void Voice::setVolume(int volume) {
    volume_ = std::clamp(volume, 0, 100);
    output_->setVolume(volume_);
}

void Voice::setRate(int rate) {
    queue_->setRate(std::clamp(rate, -10, 10));
}

int Voice::rate() const {
    return queue_->rate();
}

void Voice::setPlaybackTap(std::function<void(const int16_t*, size_t)> tap) {
    output_->setTap(std::move(tap));
}

// The first text decides where speech goes: the WAV file, or the audio output, which is
// started here (a refused start raises, and leaves the voice as it was).
void Voice::prepareDestination() {
    if (outputLost_)
        throw Failure(FailureKind::NoAudio, NoAudioDeviceText());
    if (destinationSet_)
        return;
    if (stream_) {
        WavWriter* writer = &requireObject(stream_->writer());
        queue_->setDestination(
            [this, writer, gained = std::vector<int16_t>()](const int16_t* s, size_t n) mutable {
                gained.assign(s, s + n);
                ApplyGain(gained.data(), n, volume_);
                writer->write(gained.data(), n);
                return true;
            },
            {});
    } else {
        output_->start();
        AudioFeed* feed = &output_->feed();
        AudioOutput* output = output_;
        queue_->setDestination([feed](const int16_t* s, size_t n) { return feed->push(s, n); },
                               [output] { output->abort(); });
    }
    destinationSet_ = true;
}

void Voice::speakAsync(const QString& text, qsizetype from, qsizetype length) {
    if (!handle_)
        handle_ = ResolveVoice(-1);
    prepareDestination();
    if (!stream_)
        output_->setMoreComing(true);
    ++pendingPieces_;
    state_ = SRSEIsSpeaking;
    queue_->enqueue(text, from, length, *handle_);
}

void Voice::speakFileAsync(const QString& path) {
    auto reader = fs::TextReader::open(path);
    speakAsync(reader->read(std::numeric_limits<qsizetype>::max() / 4));
}

void Voice::pieceFinished(std::exception_ptr failure) {
    --pendingPieces_;
    if (failure) {
        // The first failure ends the reading: what is still queued is not spoken.
        if (!failure_)
            failure_ = failure;
        pendingPieces_ -= queue_->dropWaiting();
    }
    if (pendingPieces_ > 0)
        return;
    if (stream_)
        finish();
    else
        output_->setMoreComing(false); // the output says when it has played the rest
}

void Voice::outputGone() {
    outputLost_ = true;
    if (!failure_)
        failure_ = std::make_exception_ptr(Failure(FailureKind::NoAudio, NoAudioDeviceText()));
    pendingPieces_ -= queue_->dropWaiting();
    output_->abort(); // a synthesis thread waiting for room goes on and ends its piece
    finish();
}

void Voice::finish() {
    if (state_ == SRSEDone)
        return;
    state_ = SRSEDone;
    emit done();
}

void Voice::pause() {
    output_->pause();
}

void Voice::resume() {
    output_->resume();
}

bool Voice::paused() const {
    return output_->paused();
}

qint64 Voice::processedUSecs() const {
    return output_->processedUSecs();
}

qint64 Voice::heardSamples() const {
    return processedUSecs() * kSampleRate / 1000000;
}

// Tells the place of the text whose audio is heard now, once per new place.
void Voice::reportHeard() {
    if (const auto reached = queue_->reachedBy(heardSamples()))
        emit spokenAt(reached->position, reached->length);
}

} // namespace lumivox::speech
