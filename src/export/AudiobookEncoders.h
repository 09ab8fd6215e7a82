#pragma once

#include "AudiobookJob.h"

#include <cstdint>
#include <functional>
#include <QStringList>

// The encoders of the audiobook worker; EncodeAudiobook (AudiobookJob.h) chooses one.
namespace lumivox {

// Hands the samples of the WAV segments, in order, to sink. The segments are the run's own
// (22050 Hz, 16-bit, mono); any other kind raises a Failure.
void ReadSegments(const QStringList& wavs, const std::function<void(const int16_t*, int)>& sink);

// The job as an M4B file (AudiobookEncoding.cpp) or an Ogg Opus file (OpusFile.cpp).
void EncodeM4b(const AudiobookJob& job);
void EncodeOpus(const AudiobookJob& job);
QString OpusEncoderSettings();

} // namespace lumivox
