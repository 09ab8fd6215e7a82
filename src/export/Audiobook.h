#pragma once

#include "Mp3Tags.h"
#include "Subtitles.h"

#include <QList>
#include <QString>

namespace lumivox {

// One exported file's audio as a part of a book.
struct BookPart {
    QString mp3;
    QList<ChapterMark> chapters; // in milliseconds of the file's own audio
    QList<TimedLine> lines;      // its sentences, likewise
};

struct BookResult {
    qint64 totalMs = 0;
    QList<ChapterMark> chapters; // in the book's audio
    QList<TimedLine> lines;
};

// The parts' chapters and lines moved to where each part begins (startsMs, in the book's
// audio of totalMs): the last chapter of a part ends where the next part begins.
BookResult PlaceBookParts(const QList<BookPart>& parts, const QList<qint64>& startsMs,
                          qint64 totalMs);

// Joins the MP3 files, in order, into one stream with one header for its whole length, an
// ID3v2.4 tag with the tags and every part's chapters moved to where the part begins (the last
// chapter of a part ends where the next part begins), and, unless subtitles is None, the
// sentences in a sidecar beside it. The book is written through the commit helper and named
// when complete; the sidecar first. Raises a Failure when a part cannot be read or
// the book cannot be written; then neither file is left.
BookResult JoinBook(const QList<BookPart>& parts, const QString& outPath, const Mp3Tags& tags,
                    SubtitleFormat subtitles);

} // namespace lumivox
