#pragma once

#include "CoverArt.h"

#include <QList>
#include <QString>

namespace lumivox {

// The ID3v2 version a tag is written in. 2.3 is the default: id3lib, car stereos and older
// players read only that one; its text is UTF-16 with a byte-order mark, 2.4's UTF-8.
enum class Id3Version { V23 = 3, V24 = 4 };

// The file a tag records as its source, so that a later run knows which text an MP3 was
// made from: the absolute path, the size in bytes and the modification time in whole seconds.
struct SourceRecord {
    QString path;
    qint64 size = -1;
    qint64 modified = 0; // seconds since 1970
    bool isEmpty() const { return path.isEmpty(); }
    bool operator==(const SourceRecord&) const = default;
};

// What players show of an MP3 file: ID3v2 text frames.
struct Mp3Tags {
    QString title;
    QString artist; // empty: no artist frame
    QString album;
    int track = 0; // 1-based place in the whole input; 0: no track frame
    int trackCount = 0;
    QString language; // as the source names it ("en", "de-DE"); stored as given
    QString comment;  // the voice that spoke it
    QString encoderSettings;
    CoverArt cover;      // empty: no picture
    SourceRecord source; // empty: no source record
    Id3Version version = Id3Version::V23;
};

// The name of the user-defined text frame (TXXX) that holds the source record; its value is
// the path, the size and the modification time, separated by tabs.
inline constexpr const char* kSourceRecordFrame = "Lumivox source";

// The source record as the tags hold it: the path, the size and the modification time,
// separated by tabs; and back (empty when the text is no record).
QString SourceRecordText(const SourceRecord& record);
SourceRecord ParseSourceRecord(const QString& text);

// One chapter of the audio, in milliseconds of the joined stream.
struct ChapterMark {
    QString title;
    qint64 startMs = 0;
    qint64 endMs = 0;
};

// An ID3v2 tag in tags.version, made by TagLib, with the text frames, the cover as an APIC
// front cover picture and, when there are chapters, one CHAP frame per chapter (element ids
// "chp0", "chp1", ...) and a top-level, ordered CTOC frame "toc" that lists them. The bytes go
// before the first audio frame.
QByteArray RenderId3v2(const Mp3Tags& tags, const QList<ChapterMark>& chapters);

// Puts that tag at the start of a finished MP3 file in place of an ID3v2 tag it has: the file
// is written anew under a temporary name beside it and renamed over it when complete. Raises a
// Failure when the file cannot be read or written.
void WriteMp3Tags(const QString& path, const Mp3Tags& tags, const QList<ChapterMark>& chapters);

// The source record in the ID3v2 tag at the start of an MP3 file; empty when the file has no
// tag or no record, or cannot be read. Reads at most the tag's bytes.
SourceRecord ReadSourceRecord(const QString& mp3);

// The record of a source file as it is now; empty when it cannot be looked at.
SourceRecord SourceRecordOf(const QString& source);

} // namespace lumivox
