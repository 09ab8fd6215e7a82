#pragma once

#include "Mp3Tags.h"
#include "SpeechTimeline.h"

#include <QList>
#include <QString>

namespace lumivox {

// A chapter of a text: its title and the character offset where it begins.
struct TextChapter {
    QString title;
    qsizetype offset = 0;
};

// What the chapters of one spoken text are placed in.
struct ChapterSpan {
    qint64 startSample = 0; // where the text's audio begins in the joined stream
    qint64 endSample = 0;   // and where it ends
    int sampleRate = 22050;
    QString title;              // the text's title, for a part before its first chapter
    bool leadWithTitle = false; // the first chapter always carries the title (a file of a book)
};

inline constexpr qint64 kChapterEveryMs = 10 * 60 * 1000;
// Text before the first chapter that is shorter than this joins the first chapter.
inline constexpr qint64 kShortestLeadMs = 1000;

// The chapter marks of one text in the joined stream, with times from the timeline (joined
// samples). A chapter starts where the engine reached its first words. A text without
// chapters gets one every `everyMs` at the pause (sentence start) nearest to each multiple;
// those are titled by the text's title, numbered from the second on. Chapters follow each other
// without gaps and the last ends with the text's audio.
QList<ChapterMark> PlanChapters(const QList<TextChapter>& chapters, const SpeechTimeline& timeline,
                                const ChapterSpan& span, qint64 everyMs = kChapterEveryMs);

} // namespace lumivox
