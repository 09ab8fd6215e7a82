#pragma once

#include "Engine.h"

#include <cstdint>

namespace lumivox::speech {

// Hands samples made at `fromRate` to the sink at the engine rate (22050 Hz), resampled with
// soxr when the rates differ. Returns what the sink returned; raises a Failure when the
// resampler fails.
bool SendResampled(int fromRate, const int16_t* samples, size_t count, const SampleSink& sink);

} // namespace lumivox::speech
