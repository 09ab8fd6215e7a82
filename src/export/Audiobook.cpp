#include "Audiobook.h"

#include "base/CommitFile.h"
#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/FileSystem.h"
#include "base/PathHelpers.h"
#include "Mp3Stream.h"
#include "SpeechTimeline.h"

namespace lumivox {

BookResult JoinBook(const QList<BookPart>& parts, const QString& outPath, const Mp3Tags& tags,
                    SubtitleFormat subtitles) {
    QList<mp3::Part> files;
    for (const BookPart& p : parts)
        files.append({p.mp3, -1});
    BookResult book;
    const QString sidecar = SubtitlePathFor(outPath, subtitles);
    bool sidecarWritten = false;
    try {
        CommitFile out(outPath); // named only when whole; a read-only book is kept
        mp3::JoinMP3(files, out, [&](const mp3::JoinLayout& layout) {
            book.totalMs = SamplesToMs(layout.totalSamples, layout.sampleRate);
            for (qsizetype k = 0; k < parts.size(); ++k) {
                const qint64 start = SamplesToMs(layout.partStarts[k], layout.sampleRate);
                const qint64 next = k + 1 < parts.size()
                                        ? SamplesToMs(layout.partStarts[k + 1], layout.sampleRate)
                                        : book.totalMs;
                const QList<ChapterMark>& own = parts[k].chapters;
                for (qsizetype i = 0; i < own.size(); ++i) {
                    ChapterMark c = own[i];
                    c.startMs = std::min(start + c.startMs, next);
                    c.endMs = i + 1 < own.size() ? std::min(start + c.endMs, next) : next;
                    book.chapters.append(c);
                }
                for (TimedLine line : parts[k].lines) {
                    line.startMs += start;
                    book.lines.append(line);
                }
            }
            return RenderId3v2(tags, book.chapters);
        });
        if (subtitles != SubtitleFormat::None) {
            WriteSubtitles(sidecar, subtitles, book.lines, tags.title, book.totalMs);
            sidecarWritten = true;
        }
        out.commit();
    } catch (...) {
        if (sidecarWritten)
            DeleteFileSafe(sidecar);
        throw;
    }
    return book;
}

} // namespace lumivox
