#pragma once

#include "base/CommitFile.h"

#include <cstdint>
#include <functional>
#include <memory>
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
// What a join learns from its parts, one after the other: the frames and the checksum the
// header needs and where each part's audio begins.
class JoinTally {
public:
    // The next part's frames and, when known, its samples of music. Raises "Bad file format"
    // for a part whose sample rate, channels or MPEG version differ from the first's.
    void add(const AudioFrames& frames, qint64 partSamples);
    bool isEmpty() const { return layout_.partStarts.isEmpty(); }
    QByteArray infoFrame() const; // the header of the parts so far (may be empty)
    JoinLayout layout() const;
    // The first part's frame header (after add()).
    const FrameHeader& firstFrame() const { return first_; }

private:
    Gapless gapless() const;

    QList<int> sizes_;
    qint64 musicBytes_ = 0;
    uint16_t musicCrc_ = 0;
    FrameHeader first_;
    bool constant_ = true;
    Gapless joined_;
    int lastPadding_ = -1;
    bool gaplessKnown_ = true;
    JoinLayout layout_;
    qint64 framesBefore_ = 0; // samples of the frames of the parts before
    int firstDelay_ = 0;
};

// Gives the bytes (an ID3v2 tag) to write before the stream, once the layout is known.
using LeadingTag = std::function<QByteArray(const JoinLayout&)>;
JoinLayout JoinMP3(const QList<Part>& parts, const QString& outPath,
                   const LeadingTag& leadingTag = {});
// The same into a file of the commit helper, which the caller commits (after a sidecar, say).
JoinLayout JoinMP3(const QList<Part>& parts, CommitFile& out, const LeadingTag& leadingTag = {});

// Joins parts into a file as they come, in order, so that nothing is left to copy once the last
// one is there: the frames go straight after room kept at the head, where the tag (padded to
// fill it) and the header frame are written at the end. A tag too big for the room makes the
// file again with the tag in front. The file is named only by commit(), when complete.
class StreamedJoin {
public:
    // Raises what keeps the file from being made (CommitFile).
    StreamedJoin(const QString& outPath, qint64 headRoom,
                 CommitFile::Durability durability = CommitFile::Durability::Synced);
    ~StreamedJoin();
    // Appends the part's frames. Raises a Failure when it cannot be read or written, or does
    // not match the parts before.
    void add(const Part& part);
    bool isEmpty() const { return tally_.isEmpty(); }
    // Writes the head: the tag the layout gives (none when empty, or leadingTag not set) and
    // the header frame. Then the file may be committed.
    JoinLayout finish(const LeadingTag& leadingTag);
    CommitFile& file() { return *out_; }

    // The ID3v2 tag padded to exactly `size` bytes; empty when it is larger or cannot be
    // padded (a tag with a footer). An empty tag gives a tag of padding alone.
    static QByteArray PaddedTag(const QByteArray& tag, qint64 size);

private:
    QString path_;
    qint64 headRoom_;
    CommitFile::Durability durability_;
    std::unique_ptr<CommitFile> out_;
    JoinTally tally_;
};

} // namespace lumivox::mp3
