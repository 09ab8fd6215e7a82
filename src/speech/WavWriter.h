#pragma once

#include "base/CommitFile.h"

#include <cstdint>
#include <memory>
#include <QByteArray>
#include <QString>
#include <vector>

namespace lumivox::speech {

inline constexpr int kSampleRate = 22050;

// Writes a RIFF WAVE file, 22050 Hz, 16-bit, mono PCM, as samples arrive, through the commit
// helper: the file appears under its name, whole, only at close(), which fills in the sizes in
// the header. A writer destroyed before close() leaves nothing, as does a killed process.
class WavWriter {
public:
    // Raises a Failure when the file cannot be made, or is read-only (kept as it is).
    explicit WavWriter(const QString& path,
                       CommitFile::Durability durability = CommitFile::Durability::Synced);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const int16_t* samples, size_t count); // raises the reason of a failed write
    void close();
    uint64_t samplesWritten() const { return samples_; }

private:
    void flush();
    std::unique_ptr<CommitFile> file_;
    std::vector<char> buffer_;
    uint64_t samples_ = 0;
};

} // namespace lumivox::speech
