#include "WavWriter.h"

#include "base/Failure.h"
#include "base/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <QFile>

namespace lumivox::speech {

namespace {
void put32(unsigned char* p, uint32_t v) {
    p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF, p[2] = (v >> 16) & 0xFF, p[3] = (v >> 24) & 0xFF;
}
void put16(unsigned char* p, uint16_t v) {
    p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF;
}

void header(unsigned char h[44], uint64_t samples) {
    const uint32_t dataBytes = uint32_t(std::min<uint64_t>(samples * 2, 0xFFFFFFFFu - 36));
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, 1); // mono
    put32(h + 24, kSampleRate);
    put32(h + 28, kSampleRate * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}
} // namespace

WavWriter::WavWriter(const QString& path) : path_(path) {
    file_ = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file_)
        fs::raiseForErrno(errno, path);
    unsigned char h[44];
    header(h, 0);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h)
        failed_ = true;
}

WavWriter::~WavWriter() {
    if (file_) {
        std::fclose(file_);
        std::remove(QFile::encodeName(path_).constData());
    }
}

void WavWriter::write(const int16_t* samples, size_t count) {
    if (!file_)
        throw failures::objectRequired();
    // Samples are stored little-endian, which is this machine's order.
    if (std::fwrite(samples, sizeof(int16_t), count, file_) != count)
        failed_ = true;
    samples_ += count;
}

void WavWriter::close() {
    if (!file_)
        return;
    unsigned char h[44];
    header(h, samples_);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h)
        failed_ = true;
    const bool closedOk = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed_ || !closedOk) {
        std::remove(QFile::encodeName(path_).constData());
        throw Failure(61, QStringLiteral("Disk full"));
    }
}

} // namespace lumivox::speech
