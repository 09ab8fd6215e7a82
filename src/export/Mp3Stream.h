#pragma once

#include "base/CommitFile.h"

#include <cstdint>
#include <functional>
#include <QByteArray>
#include <QList>
#include <QString>

// MPEG audio layer III frames: enough to join the files of one encoder into one stream with
// one correct Xing/Info header, so that players report the whole stream's length.
namespace lumivox::mp3 {

struct FrameHeader {
    int version = 0; // 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5)
    int bitrateKbps = 0;
    int sampleRate = 0;
    bool mono = false;
    bool crc = false;
    int length = 0;          // bytes, header included
    int samplesPerFrame = 0; // 1152 or 576
    int sideInfoSize = 0;
    uint8_t raw[4] = {}; // the header's bytes, to make a frame of the same kind
};

// The layer III frame header at data[pos], or false when there is none there.
bool ParseHeader(const uint8_t* data, qsizetype size, FrameHeader& header);

// The gapless figures of a LAME tag: samples the encoder put before and after the music.
struct Gapless {
    int encoderDelay = -1;
    int padding = -1;
    bool known() const { return encoderDelay >= 0 && padding >= 0; }
};

// One encoded file: its audio frames, without tags of any kind (ID3v2, ID3v1, APE, Xing/Info).
struct AudioFrames {
    QByteArray bytes;      // the audio frames, back to back
    QList<int> frameSizes; // one entry per frame
    FrameHeader first;     // the first audio frame's header
    bool constantBitrate = true;
    Gapless gapless; // from the file's LAME tag, when it had one
};
// Raises a Failure when the file cannot be read or holds no audio frame.
AudioFrames ReadAudioFrames(const QString& path);

// One file to join and, when known, how many samples of music it holds (to work out the
// encoder's padding when the file carries no tag of its own).
struct Part {
    QString path;
    qint64 samples = -1;
};

// The Xing/Info frame (with a LAME tag when the gapless figures are known) that describes a
// stream of frameCount audio frames of musicBytes bytes, whose frames look like `like`.
QByteArray BuildInfoFrame(const FrameHeader& like, bool constantBitrate,
                          const QList<int>& frameSizes, qint64 musicBytes, const Gapless& gapless,
                          uint16_t musicCrc);

// CRC-16 as the LAME tag uses it (polynomial 0x8005, reflected, starting at 0).
uint16_t Crc16(const char* data, qsizetype size, uint16_t crc = 0);

// Joins the parts, in order, into one stream with one Info header and writes it to outPath
// (replacing a file there), holding one part in memory at a time. Raises a Failure when a part
// cannot be read or the output cannot be written.
//
// Where the parts' audio lies in the joined stream, as a player decodes it (the encoder's delay
// and padding skipped): each part's audio begins at partStarts[i].
struct JoinLayout {
    QList<qint64> partStarts;
    qint64 totalSamples = 0;
    int sampleRate = 0;
};
// Gives the bytes (an ID3v2 tag) to write before the stream, once the layout is known.
using LeadingTag = std::function<QByteArray(const JoinLayout&)>;
JoinLayout JoinMP3(const QList<Part>& parts, const QString& outPath,
                   const LeadingTag& leadingTag = {});
// The same into a file of the commit helper, which the caller commits (after a sidecar, say).
JoinLayout JoinMP3(const QList<Part>& parts, CommitFile& out, const LeadingTag& leadingTag = {});

} // namespace lumivox::mp3
