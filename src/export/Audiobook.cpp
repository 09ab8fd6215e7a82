#include "Audiobook.h"

#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/FileSystem.h"
#include "base/PathHelpers.h"
#include "Mp3Stream.h"
#include "SpeechTimeline.h"

#include <cerrno>
#include <cstdio>
#include <QFile>
#include <QRandomGenerator>

namespace lumivox {

QString TemporaryNameBeside(const QString& path) {
    return FolderOf(path) + u'.' + FileNameOf(path) +
           QStringLiteral(".%1.part")
               .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
}

BookResult JoinBook(const QList<BookPart>& parts, const QString& outPath, const Mp3Tags& tags,
                    SubtitleFormat subtitles) {
    QList<mp3::Part> files;
    for (const BookPart& p : parts)
        files.append({p.mp3, -1});
    BookResult book;
    const QString temporary = TemporaryNameBeside(outPath);
    const QString sidecar = SubtitlePathFor(outPath, subtitles);
    bool sidecarWritten = false;
    try {
        mp3::JoinMP3(files, temporary, [&](const mp3::JoinLayout& layout) {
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
        if (std::rename(QFile::encodeName(temporary).constData(),
                        QFile::encodeName(outPath).constData()) != 0)
            fs::raiseForErrno(errno, outPath);
    } catch (...) {
        DeleteFileSafe(temporary);
        if (sidecarWritten)
            DeleteFileSafe(sidecar);
        throw;
    }
    return book;
}

} // namespace lumivox
