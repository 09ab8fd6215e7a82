#pragma once

#include "CoverArt.h"

#include <QList>
#include <QString>

namespace lumivox {

// What players show of an MP3 file: ID3v2.4 text frames.
struct Mp3Tags {
    QString title;
    QString artist; // empty: no artist frame
    QString album;
    int track = 0; // 1-based within the run; 0: no track frame
    int trackCount = 0;
    QString language; // as the source names it ("en", "de-DE"); stored as given
    QString comment;  // the voice that spoke it
    QString encoderSettings;
    CoverArt cover; // empty: no picture
};

// One chapter of the audio, in milliseconds of the joined stream.
struct ChapterMark {
    QString title;
    qint64 startMs = 0;
    qint64 endMs = 0;
};

// An ID3v2.4 tag, made by TagLib, with the text frames, the cover as an APIC front cover
// picture, and, when there are chapters, one CHAP
// frame per chapter (element ids "chp0", "chp1", ...) and a top-level, ordered CTOC frame "toc"
// that lists them. The bytes go before the first audio frame.
QByteArray RenderId3v2(const Mp3Tags& tags, const QList<ChapterMark>& chapters);

// Puts that tag at the start of a finished MP3 file in place of an ID3v2 tag it has: the file
// is written anew under a temporary name beside it and renamed over it when complete. Raises a
// Failure when the file cannot be read or written.
void WriteMp3Tags(const QString& path, const Mp3Tags& tags, const QList<ChapterMark>& chapters);

} // namespace lumivox
