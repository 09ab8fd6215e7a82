#pragma once

#include <cstdint>
#include <cstdio>
#include <QString>

namespace lumivox::speech {

inline constexpr int kSampleRate = 22050;

// Writes a RIFF WAVE file, 22050 Hz, 16-bit, mono PCM, as samples arrive. The sizes in the
// header are filled in by close(); a file that was never closed is removed.
class WavWriter {
public:
    explicit WavWriter(const QString& path); // raises a Failure when the file cannot be made
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const int16_t* samples, size_t count);
    void close();
    uint64_t samplesWritten() const { return samples_; }

private:
    QString path_;
    std::FILE* file_ = nullptr;
    uint64_t samples_ = 0;
    bool failed_ = false;
};

} // namespace lumivox::speech
