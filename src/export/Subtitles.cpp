/*
 * Turns sentence starts into timed subtitle lines and writes them as LRC or SRT. SentenceLines
 * cuts the text between consecutive starts; LrcText and SrtText format those lines with their own
 * time notations, and WriteSubtitles picks one of them and writes the result through a CommitFile,
 * wrapping write failures with the path. The format name parser and path helpers give the
 * extension that goes with each format.
 */
#include "Subtitles.h"

#include "SentenceBreaks.h"

#include "base/CommitFile.h"
#include "base/Failure.h"
#include "base/PathHelpers.h"

#include <algorithm>

namespace lumivox {

SubtitleFormat ParseSubtitleFormat(const QString& name, bool* ok) {
    // Trimmed and lowercased, so " SRT " matches; any other name yields None with *ok false, and
    // ok may be null.
    const QString n = name.trimmed().toLower();
    SubtitleFormat format = SubtitleFormat::None;
    if (n == QLatin1String("lrc"))
        format = SubtitleFormat::Lrc;
    else if (n == QLatin1String("srt"))
        format = SubtitleFormat::Srt;
    if (ok)
        *ok = format != SubtitleFormat::None;
    return format;
}

QString SubtitleExtension(SubtitleFormat format) {
    switch (format) {
    case SubtitleFormat::Lrc:
        return QStringLiteral(".lrc");
    case SubtitleFormat::Srt:
        return QStringLiteral(".srt");
    case SubtitleFormat::None:
        break;
    }
    // None gives an empty extension, so SubtitlePathFor then returns the path without its
    // extension.
    return QString();
}

QString SubtitlePathFor(const QString& mp3Path, SubtitleFormat format) {
    return StripExtension(mp3Path) + SubtitleExtension(format);
}

QList<qsizetype> SentenceOffsets(const QString& text, const QString& language,
                                 const QList<qsizetype>& headings) {
    return SentenceStarts(text, language, headings);
}

QList<TimedLine> SentenceLines(const QString& text, const QList<SentenceStart>& starts) {
    QList<TimedLine> lines;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // Clamping makes each line end no earlier than it starts: an offset past the text or
        // before the previous start gives an empty line, which is dropped below; the last line
        // runs to the end of the text.
        const qsizetype from = std::clamp<qsizetype>(starts[i].textOffset, 0, text.size());
        const qsizetype to = i + 1 < starts.size() ? std::clamp<qsizetype>(starts[i + 1].textOffset,
                                                                           from, text.size())
                                                   : text.size();
        QString line = QStringView(text).mid(from, to - from).toString();
        // A control character (NUL and the like) would end or garble the cue in a player.
        for (QChar& c : line)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = u' ';
        // Collapses the spaces left by replaced control characters and trims the ends; a line of
        // only whitespace becomes empty.
        line = line.simplified();
        if (!line.isEmpty())
            lines.append({starts[i].startMs, line});
    }
    return lines;
}

namespace {

QString lrcTime(qint64 ms) {
    ms = std::max<qint64>(0, ms);
    // Rounded to centiseconds: 61234 ms gives 6123, written 01:01.23; minutes are not wrapped, so
    // past 99 the field grows wider.
    const qint64 centis = (ms + 5) / 10;
    return QStringLiteral("%1:%2.%3")
        .arg(centis / 6000, 2, 10, QChar(u'0'))
        .arg(centis / 100 % 60, 2, 10, QChar(u'0'))
        .arg(centis % 100, 2, 10, QChar(u'0'));
}

QString srtTime(qint64 ms) {
    ms = std::max<qint64>(0, ms);
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QChar(u'0'))
        .arg(ms / 60000 % 60, 2, 10, QChar(u'0'))
        .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
        .arg(ms % 1000, 3, 10, QChar(u'0'));
}

} // namespace

QString LrcText(const QList<TimedLine>& lines, const QString& title, qint64 totalMs) {
    QString out;
    if (!title.isEmpty())
        out += QStringLiteral("[ti:%1]\n").arg(title.simplified());
    // Whole seconds, truncated; a negative total counts as zero.
    const qint64 seconds = std::max<qint64>(0, totalMs) / 1000;
    out += QStringLiteral("[length:%1:%2]\n")
               .arg(seconds / 60, 2, 10, QChar(u'0'))
               .arg(seconds % 60, 2, 10, QChar(u'0'));
    for (const TimedLine& line : lines)
        out += u'[' + lrcTime(line.startMs) + u']' + line.text + u'\n';
    return out;
}

QString SrtText(const QList<TimedLine>& lines, qint64 totalMs) {
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each cue ends where the next begins; the last ends at the total length, or at its own
        // start if that is later.
        const qint64 end =
            i + 1 < lines.size() ? lines[i + 1].startMs : std::max(totalMs, lines[i].startMs);
        out += QString::number(i + 1) + u'\n' + srtTime(lines[i].startMs) +
               QStringLiteral(" --> ") + srtTime(end) + u'\n' + lines[i].text +
               QStringLiteral("\n\n");
    }
    return out;
}

void WriteSubtitles(const QString& path, SubtitleFormat format, const QList<TimedLine>& lines,
                    const QString& title, qint64 totalMs) {
    // Any format other than Srt, None included, produces LRC.
    const QString text =
        format == SubtitleFormat::Srt ? SrtText(lines, totalMs) : LrcText(lines, title, totalMs);
    try {
        CommitFile file(path);
        file.write(text.toUtf8());
        file.commit();
    } catch (const Failure& failure) {
        // A ReadOnly failure is passed on unchanged; others are raised again with the path added
        // to the description.
        if (failure.kind() == FailureKind::ReadOnly)
            throw; // names the file already
        throw Failure(failure.kind(),
                      QStringLiteral("%1 cannot be written: %2").arg(path, failure.description()),
                      path);
    }
}

} // namespace lumivox
