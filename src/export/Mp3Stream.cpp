#include "Mp3Stream.h"

#include "base/Failure.h"
#include "base/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QFile>
#include <unistd.h>

namespace lumivox::mp3 {

namespace {

constexpr int kBitratesV1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kBitratesV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr int kRatesV1[3] = {44100, 48000, 32000};

constexpr int kXingTocSize = 100;
constexpr int kXingFieldsSize =
    4 + 4 + 4 + 4 + kXingTocSize + 4; // tag, flags, frames, bytes, TOC, quality
constexpr int kLameTagSize = 36;

int frameLength(int version, int bitrateKbps, int sampleRate, int padding) {
    const int factor = version == 1 ? 144000 : 72000;
    return factor * bitrateKbps / sampleRate + padding;
}

void putBE32(char* p, uint32_t v) {
    p[0] = char(v >> 24), p[1] = char(v >> 16), p[2] = char(v >> 8), p[3] = char(v);
}
void putBE16(char* p, uint16_t v) {
    p[0] = char(v >> 8), p[1] = char(v);
}
uint32_t getBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

QByteArray readWhole(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fs::raiseForErrno(errno, path);
    QByteArray bytes;
    char buffer[1 << 16];
    try {
        for (qint64 n = sizeof buffer; n == qint64(sizeof buffer);) {
            n = fs::ReadFull(fd, buffer, sizeof buffer, path);
            bytes.append(buffer, n);
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return bytes;
}

// The offset of a Xing/Info tag in the frame, or -1 when the frame is not a tag frame.
int xingOffset(const uint8_t* frame, const FrameHeader& h) {
    const int off = 4 + h.sideInfoSize;
    if (off + 8 > h.length)
        return -1;
    if (std::memcmp(frame + off, "Xing", 4) == 0 || std::memcmp(frame + off, "Info", 4) == 0)
        return off;
    return -1;
}

Gapless readGapless(const uint8_t* frame, const FrameHeader& h, int off) {
    const uint32_t flags = getBE32(frame + off + 4);
    int p = off + 8;
    if (flags & 1)
        p += 4;
    if (flags & 2)
        p += 4;
    if (flags & 4)
        p += 100;
    if (flags & 8)
        p += 4;
    Gapless g;
    if (p + 24 > h.length)
        return g;
    const uint8_t* tag = frame + p;
    if (std::memcmp(tag, "LAME", 4) != 0 && std::memcmp(tag, "Lavf", 4) != 0 &&
        std::memcmp(tag, "Lavc", 4) != 0)
        return g;
    g.encoderDelay = (tag[21] << 4) | (tag[22] >> 4);
    g.padding = ((tag[22] & 0x0F) << 8) | tag[23];
    return g;
}

} // namespace

uint16_t Crc16(const char* data, qsizetype size, uint16_t crc) {
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= uint8_t(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

bool ParseHeader(const uint8_t* d, qsizetype size, FrameHeader& h) {
    if (size < 4 || d[0] != 0xFF || (d[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (d[1] >> 3) & 3;
    const int layerBits = (d[1] >> 1) & 3;
    const int bitrateIndex = d[2] >> 4;
    const int rateIndex = (d[2] >> 2) & 3;
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return false;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.bitrateKbps = h.version == 1 ? kBitratesV1[bitrateIndex] : kBitratesV2[bitrateIndex];
    h.sampleRate = kRatesV1[rateIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.mono = (d[3] >> 6) == 3;
    h.crc = (d[1] & 1) == 0;
    h.length = frameLength(h.version, h.bitrateKbps, h.sampleRate, (d[2] >> 1) & 1);
    h.samplesPerFrame = h.version == 1 ? 1152 : 576;
    h.sideInfoSize = h.version == 1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    std::memcpy(h.raw, d, 4);
    return true;
}

AudioFrames ReadAudioFrames(const QString& path) {
    const QByteArray file = readWhole(path);
    const auto* d = reinterpret_cast<const uint8_t*>(file.constData());
    qsizetype pos = 0;
    qsizetype end = file.size();
    // ID3v2 at the start (with its footer when it has one), ID3v1 and APEv2 at the end.
    if (end >= 10 && std::memcmp(d, "ID3", 3) == 0) {
        const qsizetype tagSize =
            (d[6] & 0x7F) << 21 | (d[7] & 0x7F) << 14 | (d[8] & 0x7F) << 7 | (d[9] & 0x7F);
        pos = 10 + tagSize + ((d[5] & 0x10) ? 10 : 0);
    }
    if (end - pos >= 128 && std::memcmp(d + end - 128, "TAG", 3) == 0)
        end -= 128;
    if (end - pos >= 32 && std::memcmp(d + end - 32, "APETAGEX", 8) == 0) {
        const qsizetype apeSize = qsizetype(d[end - 20]) | qsizetype(d[end - 19]) << 8 |
                                  qsizetype(d[end - 18]) << 16 | qsizetype(d[end - 17]) << 24;
        const bool hasHeader = (d[end - 9] & 0x80) != 0;
        end = std::max(pos, end - apeSize - (hasHeader ? 32 : 0));
    }

    AudioFrames out;
    bool firstFrame = true;
    while (pos + 4 <= end) {
        FrameHeader h;
        // A frame counts when it is whole and followed by another frame or the end, so that
        // stray bytes that look like a header are skipped.
        FrameHeader next;
        if (!ParseHeader(d + pos, end - pos, h) || pos + h.length > end ||
            (pos + h.length + 4 <= end && !ParseHeader(d + pos + h.length, 4, next))) {
            ++pos;
            continue;
        }
        if (firstFrame) {
            firstFrame = false;
            const int off = xingOffset(d + pos, h);
            if (off >= 0) {
                out.gapless = readGapless(d + pos, h, off);
                pos += h.length;
                continue;
            }
        }
        if (out.frameSizes.isEmpty())
            out.first = h;
        else if (h.bitrateKbps != out.first.bitrateKbps)
            out.constantBitrate = false;
        out.bytes.append(file.constData() + pos, h.length);
        out.frameSizes.append(h.length);
        pos += h.length;
    }
    if (out.frameSizes.isEmpty())
        throw Failure(FailureKind::BadFormat, QStringLiteral("Bad file format"));
    return out;
}

namespace {

// Which Xing fields a header frame carries, and the frame that holds them.
struct InfoLayout {
    int bitrateIndex = 0;
    int length = 0;
    bool padded = false;
    bool withToc = false;
    bool withLameTag = false;
};

int xingFieldsSize(bool withToc) {
    return kXingFieldsSize - (withToc ? 0 : kXingTocSize);
}

// A constant-bitrate stream gets its header at the stream's own bit rate, so that players which
// read the bit rate of the first frame see the right one; a CBR header needs no table of
// contents (a byte position is proportional to time), which is what makes it fit in a small
// frame. Without room for the encoder's gapless figures the header carries the counts alone,
// and without room for those there is no header (a CBR stream's length follows from its size).
// A variable-bitrate stream takes the smallest frame that holds the table of contents.
InfoLayout chooseInfoLayout(const FrameHeader& like, bool constantBitrate, bool gaplessKnown) {
    const int off = 4 + like.sideInfoSize;
    const auto kbpsAt = [&](int index) {
        return like.version == 1 ? kBitratesV1[index] : kBitratesV2[index];
    };
    if (constantBitrate) {
        const int index = int((like.raw[2] >> 4) & 0x0F);
        // When the stream's frames are padded now and then (their exact length is fractional),
        // the header frame is a padded one: readers that divide the stream's size by the first
        // frame's length then come within a frame or two of the true length, where an unpadded
        // one would make them half a percent long (14 s in 50 minutes).
        const int factor = like.version == 1 ? 144000 : 72000;
        const bool padded = (factor * kbpsAt(index)) % like.sampleRate != 0;
        const int length = frameLength(like.version, kbpsAt(index), like.sampleRate, padded);
        for (const bool lameTag : {gaplessKnown, false}) {
            if (off + xingFieldsSize(false) + (lameTag ? kLameTagSize : 0) <= length)
                return {index, length, padded, false, lameTag};
        }
        return {};
    }
    const int needed = off + xingFieldsSize(true) + (gaplessKnown ? kLameTagSize : 0);
    for (int index = 1; index < 15; ++index) {
        const int length = frameLength(like.version, kbpsAt(index), like.sampleRate, 0);
        if (length >= needed)
            return {index, length, false, true, gaplessKnown};
    }
    return {};
}

} // namespace

QByteArray BuildInfoFrame(const FrameHeader& like, bool constantBitrate,
                          const QList<int>& frameSizes, qint64 musicBytes, const Gapless& gapless,
                          uint16_t musicCrc) {
    const InfoLayout layout = chooseInfoLayout(like, constantBitrate, gapless.known());
    if (layout.length == 0)
        return {};
    const int off = 4 + like.sideInfoSize;
    const int length = layout.length;
    QByteArray frame(length, '\0');
    char* f = frame.data();
    f[0] = char(0xFF);
    f[1] = char(like.raw[1] | 1); // no CRC
    f[2] = char((layout.bitrateIndex << 4) | (like.raw[2] & 0x0C) | (layout.padded ? 0x02 : 0));
    f[3] = char(like.raw[3]);

    const qint64 totalBytes = length + musicBytes;
    std::memcpy(f + off, constantBitrate ? "Info" : "Xing", 4);
    // Frames, bytes and quality always; the table of contents only where it is needed.
    putBE32(f + off + 4, layout.withToc ? 0x0F : 0x0B);
    putBE32(f + off + 8, uint32_t(frameSizes.size()));
    putBE32(f + off + 12, uint32_t(totalBytes));
    int at = off + 16;
    if (layout.withToc) {
        // Where each percent of the frames begins, as a fraction of the stream.
        QList<qint64> starts;
        starts.reserve(frameSizes.size());
        qint64 position = length;
        for (int size : frameSizes) {
            starts.append(position);
            position += size;
        }
        for (int i = 0; i < 100; ++i) {
            const qsizetype frameIndex = qsizetype(qint64(i) * frameSizes.size() / 100);
            const qint64 offset = frameIndex < starts.size() ? starts[frameIndex] : totalBytes;
            f[at + i] = char(std::min<qint64>(255, offset * 256 / totalBytes));
        }
        at += kXingTocSize;
    }
    putBE32(f + at, 0); // quality: not known
    at += 4;

    if (layout.withLameTag) {
        char* t = f + at;
        std::memcpy(t, "LAME3.100", 9);
        t[9] = char(constantBitrate ? 1 : 0);
        t[20] = char(std::min(255, like.bitrateKbps));
        t[21] = char(gapless.encoderDelay >> 4);
        t[22] = char(((gapless.encoderDelay & 0x0F) << 4) | (gapless.padding >> 8));
        t[23] = char(gapless.padding & 0xFF);
        putBE32(t + 28, uint32_t(totalBytes));
        putBE16(t + 32, musicCrc);
        putBE16(t + 34, Crc16(f, qsizetype(t + 34 - f)));
    }
    return frame;
}

JoinLayout JoinMP3(const QList<Part>& parts, const QString& outPath, const LeadingTag& leadingTag) {
    CommitFile out(outPath);
    const JoinLayout layout = JoinMP3(parts, out, leadingTag);
    out.commit();
    return layout;
}

void JoinTally::add(const AudioFrames& frames, qint64 partSamples) {
    Gapless g = frames.gapless;
    if (!g.known() && partSamples >= 0) {
        // The encoder's usual delay; the rest of the last frame is padding.
        const qint64 padding =
            qint64(frames.frameSizes.size()) * frames.first.samplesPerFrame - 576 - partSamples;
        if (padding >= 0 && padding < 4096)
            g = {576, int(padding)};
    }
    const bool firstPart = layout_.partStarts.isEmpty();
    if (firstPart) {
        first_ = frames.first;
        joined_.encoderDelay = g.encoderDelay;
    } else if (frames.first.sampleRate != first_.sampleRate || frames.first.mono != first_.mono ||
               frames.first.version != first_.version) {
        throw Failure(FailureKind::BadFormat, QStringLiteral("Bad file format"));
    }
    if (!frames.constantBitrate || frames.first.bitrateKbps != first_.bitrateKbps)
        constant_ = false;
    // The padding is the last part's; an unknown figure anywhere makes the whole unknown.
    lastPadding_ = g.padding;
    if (!g.known())
        gaplessKnown_ = false;
    // Every part's audio starts after its own encoder delay; the joined stream skips the first
    // part's.
    const int delay = g.known() ? g.encoderDelay : 576;
    if (firstPart)
        firstDelay_ = delay;
    layout_.partStarts.append(framesBefore_ + delay - firstDelay_);
    framesBefore_ += qint64(frames.frameSizes.size()) * frames.first.samplesPerFrame;
    musicCrc_ = Crc16(frames.bytes.constData(), frames.bytes.size(), musicCrc_);
    musicBytes_ += frames.bytes.size();
    sizes_.append(frames.frameSizes);
}

Gapless JoinTally::gapless() const {
    return gaplessKnown_ ? Gapless{joined_.encoderDelay, lastPadding_} : Gapless{};
}

QByteArray JoinTally::infoFrame() const {
    const Gapless g = gapless();
    return BuildInfoFrame(first_, constant_, sizes_, musicBytes_, g, g.known() ? musicCrc_ : 0);
}

JoinLayout JoinTally::layout() const {
    JoinLayout layout = layout_;
    const Gapless g = gapless();
    layout.sampleRate = first_.sampleRate;
    layout.totalSamples = framesBefore_ - firstDelay_ - (g.known() ? g.padding : 0);
    return layout;
}

JoinLayout JoinMP3(const QList<Part>& parts, CommitFile& out, const LeadingTag& leadingTag) {
    if (parts.isEmpty())
        throw Failure(FailureKind::InvalidCall,
                      QStringLiteral("Invalid procedure call or argument"));
    // Two passes over the parts, one part in memory at a time: the first learns the frames
    // and the checksum the header needs, the second writes the frames after it.
    JoinTally tally;
    for (const Part& part : parts)
        tally.add(ReadAudioFrames(part.path), part.samples);
    const JoinLayout layout = tally.layout();
    out.write(leadingTag ? leadingTag(layout) : QByteArray());
    out.write(tally.infoFrame());
    for (const Part& part : parts)
        out.write(ReadAudioFrames(part.path).bytes);
    return layout;
}

namespace {
constexpr int kId3HeaderSize = 10;
constexpr qint64 kLargestSyncsafe = (qint64(1) << 28) - 1;
} // namespace

QByteArray StreamedJoin::PaddedTag(const QByteArray& tag, qint64 size) {
    if (size < kId3HeaderSize || size - kId3HeaderSize > kLargestSyncsafe)
        return {};
    QByteArray padded = tag;
    if (padded.isEmpty())
        padded = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", kId3HeaderSize);
    const auto* d = reinterpret_cast<const uint8_t*>(padded.constData());
    if (padded.size() < kId3HeaderSize || std::memcmp(d, "ID3", 3) != 0 || (d[5] & 0x10) ||
        padded.size() > size)
        return {};
    // Padding is zeros after the frames; the size in the header counts it.
    padded.append(QByteArray(qsizetype(size - padded.size()), '\0'));
    const qint64 body = size - kId3HeaderSize;
    padded[6] = char((body >> 21) & 0x7F);
    padded[7] = char((body >> 14) & 0x7F);
    padded[8] = char((body >> 7) & 0x7F);
    padded[9] = char(body & 0x7F);
    return padded;
}

StreamedJoin::StreamedJoin(const QString& outPath, qint64 headRoom,
                           CommitFile::Durability durability)
    : path_(outPath), headRoom_(std::max<qint64>(headRoom, 4096)), durability_(durability),
      out_(std::make_unique<CommitFile>(outPath, durability)) {
    out_->write(QByteArray(qsizetype(headRoom_), '\0'));
}

StreamedJoin::~StreamedJoin() = default;

void StreamedJoin::add(const Part& part) {
    const AudioFrames frames = ReadAudioFrames(part.path);
    tally_.add(frames, part.samples);
    out_->write(frames.bytes);
}

JoinLayout StreamedJoin::finish(const LeadingTag& leadingTag) {
    if (tally_.isEmpty())
        throw Failure(FailureKind::InvalidCall,
                      QStringLiteral("Invalid procedure call or argument"));
    const JoinLayout layout = tally_.layout();
    const QByteArray tag = leadingTag ? leadingTag(layout) : QByteArray();
    const QByteArray info = tally_.infoFrame();
    const QByteArray head = PaddedTag(tag, headRoom_ - info.size());
    if (!head.isEmpty()) {
        out_->writeAt(0, head.constData(), head.size());
        out_->writeAt(head.size(), info.constData(), info.size());
        return layout;
    }
    // The tag does not fit: the file is made again with it in front.
    auto again = std::make_unique<CommitFile>(path_, durability_);
    again->write(tag);
    again->write(info);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 at = headRoom_; at < out_->written();) {
        const ssize_t n = ::pread(out_->fd(), block.data(),
                                  size_t(std::min<qint64>(block.size(), out_->written() - at)), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw FailureForErrno(n < 0 ? errno : EIO, path_);
        again->write(block.constData(), n);
        at += n;
    }
    out_ = std::move(again); // the first file is dropped, nameless
    return layout;
}

} // namespace lumivox::mp3
