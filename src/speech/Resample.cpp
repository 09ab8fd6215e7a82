/*
 * Converts 16-bit mono samples from an engine's own rate to kSampleRate in a single soxr call and
 * hands the result to the sink.
 */
#include "Resample.h"

#include "base/Failure.h"
#include "WavWriter.h"

#include <soxr.h>

#include <vector>

namespace lumivox::speech {

bool SendResampled(int fromRate, const int16_t* samples, size_t count, const SampleSink& sink) {
    if (count == 0)
        return true;
    // At the same rate, the samples go straight to the sink without a copy.
    if (fromRate == kSampleRate)
        return sink(samples, count);
    if (fromRate <= 0)
        throw Failure(FailureKind::InvalidCall, QStringLiteral("Invalid procedure call or argument"));
    // Example: 1000 samples at 16000 Hz give room for 1378 + 64 = 1442 samples. The spare 64
    // absorb rounding in the resampler's count.
    std::vector<int16_t> out(size_t(double(count) * kSampleRate / fromRate) + 64);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t produced = 0;
    // soxr_oneshot returns no error on success. `produced` may be less than the buffer, so only
    // that many samples are sent.
    if (soxr_oneshot(fromRate, kSampleRate, 1, samples, count, nullptr, out.data(), out.size(),
                     &produced, &io, &quality, nullptr))
        throw Failure(FailureKind::InvalidCall, QStringLiteral("Invalid procedure call or argument"));
    return sink(out.data(), produced);
}

} // namespace lumivox::speech
