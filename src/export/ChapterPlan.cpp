/*
 * Turns a text's chapter offsets into back-to-back millisecond marks in the joined stream. Spoken
 * chapters are first mapped to samples. When none was spoken, the audio is instead cut into even
 * parts at nearby pauses. Audio before the first chapter becomes its own titled mark only when it
 * lasts at least kShortestLeadMs. Each mark then ends where the next begins.
 */
#include "ChapterPlan.h"

#include <algorithm>

namespace lumivox {

namespace {

struct Start {
    QString title;
    qint64 sample;
};

QList<Start> structuredStarts(const QList<TextChapter>& chapters, const SpeechTimeline& timeline,
                              const ChapterSpan& span) {
    QList<Start> starts;
    for (const TextChapter& c : chapters) {
        // A negative sample means the timeline has no audio for that offset.
        qint64 at = timeline.sampleAt(c.offset);
        if (at < 0 || at >= span.endSample)
            continue; // nothing of it was spoken
        // A chapter reached before the span begins is moved to the span's start.
        at = std::max(at, span.startSample);
        // Chapters the engine reached at the same place (a heading with nothing to say) fold
        // into the last of them.
        if (!starts.isEmpty() && starts.back().sample >= at)
            starts.back() = {c.title, starts.back().sample};
        else
            starts.append({c.title, at});
    }
    return starts;
}

QList<Start> evenStarts(const SpeechTimeline& timeline, const ChapterSpan& span, qint64 everyMs) {
    // Example: 600000 ms at 22050 Hz is 13230000 samples; the floor of 1 keeps the targets moving
    // forward.
    const qint64 every = std::max<qint64>(1, everyMs * span.sampleRate / 1000);
    QList<Start> starts{{span.title, span.startSample}};
    qint64 previous = span.startSample;
    for (qint64 k = 1;; ++k) {
        const qint64 target = span.startSample + k * every;
        // The last part is at least a tenth of the interval long.
        if (target >= span.endSample - every / 10)
            break;
        qint64 cut =
            timeline.nearestPause(target, previous + every / 2, span.endSample - every / 10);
        if (cut < 0)
            cut = target;
        // A cut at or before the previous one is skipped, so the starts strictly increase.
        if (cut <= previous)
            continue;
        starts.append(
            {QStringLiteral("%1 (%2)").arg(span.title, QString::number(starts.size() + 1)), cut});
        previous = cut;
    }
    return starts;
}

qint64 toMs(qint64 sample, int rate) {
    return SamplesToMs(sample, rate);
}

} // namespace

QList<ChapterMark> PlanChapters(const QList<TextChapter>& chapters, const SpeechTimeline& timeline,
                                const ChapterSpan& span, qint64 everyMs) {
    QList<ChapterMark> marks;
    if (span.endSample <= span.startSample)
        return marks;
    QList<Start> starts = structuredStarts(chapters, timeline, span);
    if (starts.isEmpty()) {
        starts = evenStarts(timeline, span, everyMs);
    } else {
        const qint64 lead = starts.front().sample - span.startSample;
        // This compares milliseconds without dividing: at 22050 Hz a lead of 22050 samples is 1000
        // ms and gets its own mark titled with the text's title.
        if (lead * 1000 >= kShortestLeadMs * span.sampleRate) {
            starts.prepend({span.title, span.startSample});
        } else {
            // A shorter lead joins the first chapter by moving that chapter's start back to the
            // span's start.
            starts.front().sample = span.startSample;
            if (span.leadWithTitle && starts.front().title != span.title)
                starts.front().title = span.title + QStringLiteral(": ") + starts.front().title;
        }
    }
    for (qsizetype i = 0; i < starts.size(); ++i) {
        // Each mark ends at the next start and the last at the span's end, so there are no gaps.
        const qint64 end = i + 1 < starts.size() ? starts[i + 1].sample : span.endSample;
        marks.append(
            {starts[i].title, toMs(starts[i].sample, span.sampleRate), toMs(end, span.sampleRate)});
    }
    return marks;
}

} // namespace lumivox
