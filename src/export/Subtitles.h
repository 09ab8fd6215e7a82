#pragma once

#include <QList>
#include <QString>

namespace lumivox {

// Synchronised text beside an MP3 file: one line per spoken sentence with its start time.
enum class SubtitleFormat { None, Lrc, Srt };

// "lrc" and "srt" (any case); nullopt-like None with ok false for anything else.
SubtitleFormat ParseSubtitleFormat(const QString& name, bool* ok = nullptr);
// ".lrc" or ".srt".
QString SubtitleExtension(SubtitleFormat format);
// The sidecar's path for an MP3 path: its extension replaced.
QString SubtitlePathFor(const QString& mp3Path, SubtitleFormat format);

struct TimedLine {
    qint64 startMs = 0;
    QString text; // one line: white space inside is collapsed
};

// The sentences of a text, from the offsets where they start and their times.
struct SentenceStart {
    qsizetype textOffset = 0;
    qint64 startMs = 0;
};
// Where the sentences of a text start (see SentenceStarts: the language's sentence rules and
// abbreviations, a line break inside a paragraph read as a space), leaving out those with
// nothing but white space.
QList<qsizetype> SentenceOffsets(const QString& text, const QString& language = QString(),
                                 const QList<qsizetype>& headings = {});

// Each sentence's text runs to the next sentence's start (the last to the text's end); sentences
// with nothing to show are left out.
QList<TimedLine> SentenceLines(const QString& text, const QList<SentenceStart>& starts);

// "[mm:ss.xx]" LRC with a title and length header; minutes grow past 99 for long books.
QString LrcText(const QList<TimedLine>& lines, const QString& title, qint64 totalMs);
// SubRip: numbered cues, each shown until the next starts (the last until totalMs).
QString SrtText(const QList<TimedLine>& lines, qint64 totalMs);

// Writes the sidecar (UTF-8) complete under its name or not at all; raises a Failure when it
// cannot be written.
void WriteSubtitles(const QString& path, SubtitleFormat format, const QList<TimedLine>& lines,
                    const QString& title, qint64 totalMs);

} // namespace lumivox
