/*
 * Streams 16-bit mono PCM samples into a RIFF WAVE file through a CommitFile. The constructor
 * queues a 44-byte header with zero sizes. write() gathers samples in a 64 KiB buffer and sends
 * larger runs straight to the file. close() writes what is left, rewrites the header at offset 0
 * with the real sizes, and commits. samples_ counts every sample passed to write(), so close()
 * must come after the last write.
 */
#include "WavWriter.h"

#include "base/Failure.h"

#include <algorithm>
#include <cstring>

namespace lumivox::speech {

namespace {
void put32(unsigned char* p, uint32_t v) {
    p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF, p[2] = (v >> 16) & 0xFF, p[3] = (v >> 24) & 0xFF;
}
void put16(unsigned char* p, uint16_t v) {
    p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF;
}

void header(unsigned char h[44], uint64_t samples) {
    // Two bytes per sample, capped so the RIFF size 36 + dataBytes still fits in 32 bits; for
    // example, 1000 samples give 2000 data bytes and a RIFF size of 2036.
    const uint32_t dataBytes = uint32_t(std::min<uint64_t>(samples * 2, 0xFFFFFFFFu - 36));
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, 1); // mono
    put32(h + 24, kSampleRate);
    // Byte rate is 22050 * 2 = 44100 per second; the block align below is 2 bytes per mono frame.
    put32(h + 28, kSampleRate * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}
} // namespace

namespace {
constexpr size_t kBufferBytes = 1 << 16;
}

WavWriter::WavWriter(const QString& path, CommitFile::Durability durability)
    : file_(std::make_unique<CommitFile>(path, durability)) {
    unsigned char h[44];
    header(h, 0);
    buffer_.reserve(kBufferBytes);
    buffer_.insert(buffer_.end(), h, h + sizeof h);
}

WavWriter::~WavWriter() = default;

void WavWriter::flush() {
    file_->write(buffer_.data(), qint64(buffer_.size()));
    buffer_.clear(); // keeps its room
}

void WavWriter::write(const int16_t* samples, size_t count) {
    if (!file_)
        throw failures::objectRequired();
    // Samples are stored little-endian, which is this machine's order.
    const size_t bytes = count * sizeof(int16_t);
    // Buffered bytes go out before the new ones, so the file keeps the order samples arrived in
    // and the buffer never grows past kBufferBytes.
    if (buffer_.size() + bytes > kBufferBytes)
        flush();
    const auto* data = reinterpret_cast<const char*>(samples);
    // A run of 64 KiB or more, such as 40000 samples (80000 bytes), skips the buffer and goes
    // straight to the file once the earlier bytes are flushed.
    if (bytes >= kBufferBytes)
        file_->write(data, qint64(bytes));
    else
        buffer_.insert(buffer_.end(), data, data + bytes);
    samples_ += count;
}

void WavWriter::close() {
    if (!file_)
        return;
    // Closed once, whatever happens; a failure leaves nothing.
    const std::unique_ptr<CommitFile> file = std::move(file_);
    file->write(buffer_.data(), qint64(buffer_.size()));
    buffer_.clear();
    unsigned char h[44];
    header(h, samples_);
    file->writeAt(0, reinterpret_cast<const char*>(h), sizeof h);
    file->commit();
}

} // namespace lumivox::speech
