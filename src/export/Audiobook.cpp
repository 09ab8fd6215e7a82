/*
 * Joins exported parts into one MP3 book. Once JoinMP3 reports where each part starts,
 * PlaceBookParts shifts every part's chapters and sentence lines into book time. The chapters go
 * into the ID3v2 tag returned to the join, and the lines go into the sidecar written with the
 * commit.
 */
#include "Audiobook.h"

#include "base/CommitFile.h"
#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/FileSystem.h"
#include "base/PathHelpers.h"
#include "JoinedFileCommit.h"
#include "Mp3Stream.h"
#include "SpeechTimeline.h"

namespace lumivox {

BookResult PlaceBookParts(const QList<BookPart>& parts, const QList<qint64>& startsMs,
                          qint64 totalMs) {
    BookResult book;
    book.totalMs = totalMs;
    for (qsizetype k = 0; k < parts.size() && k < startsMs.size(); ++k) {
        const qint64 start = startsMs[k];
        const qint64 next = k + 1 < startsMs.size() ? startsMs[k + 1] : totalMs;
        const QList<ChapterMark>& own = parts[k].chapters;
        for (qsizetype i = 0; i < own.size(); ++i) {
            ChapterMark c = own[i];
            // Chapters are clamped to the part's span. With start 60000, next 120000 and a chapter
            // from 5000 to 20000, it becomes 65000 to 80000, and the part's last chapter runs to
            // 120000.
            c.startMs = std::min(start + c.startMs, next);
            c.endMs = i + 1 < own.size() ? std::min(start + c.endMs, next) : next;
            book.chapters.append(c);
        }
        for (TimedLine line : parts[k].lines) {
            line.startMs += start;
            book.lines.append(line);
        }
    }
    return book;
}

BookResult JoinBook(const QList<BookPart>& parts, const QString& outPath, const Mp3Tags& tags,
                    SubtitleFormat subtitles) {
    QList<mp3::Part> files;
    for (const BookPart& p : parts)
        files.append({p.mp3, -1});
    BookResult book;
    CommitFile out(outPath); // named only when whole; a read-only book is kept
    mp3::JoinMP3(files, out, [&](const mp3::JoinLayout& layout) {
        QList<qint64> starts;
        for (const qint64 start : layout.partStarts)
            starts.append(SamplesToMs(start, layout.sampleRate));
        book = PlaceBookParts(parts, starts, SamplesToMs(layout.totalSamples, layout.sampleRate));
        return RenderId3v2(tags, book.chapters);
    });
    // book is filled inside the callback, so it holds the placed lines when the sidecar is
    // written.
    CommitWithSidecar(out, {subtitles, book.lines, tags.title, book.totalMs});
    return book;
}

} // namespace lumivox
