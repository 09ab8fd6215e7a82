/*
 * Records where the engine's marks fall in the text and in the audio, and answers lookups by text
 * offset or by sample. Marks are appended as they come and sorted lazily: add clears sorted_ when
 * a mark breaks the order, and every reader calls sort first, which is why marks_ and sorted_ are
 * mutable. SampleLayout maps samples of the spoken stream onto the joined stream, and Relaid
 * rebuilds a timeline through it.
 */
#include "SpeechTimeline.h"

#include <algorithm>
#include <cstdlib>

namespace lumivox {

void SpeechTimeline::add(speech::TextMark::Kind kind, qsizetype textOffset, qint64 sample) {
    if (!marks_.isEmpty()) {
        const Mark& last = marks_.back();
        // A mark at the same offset as the last but with a smaller kind also breaks the order,
        // since the sort key is offset, then kind.
        if (textOffset < last.textOffset || (textOffset == last.textOffset && kind < last.kind))
            sorted_ = false;
    }
    marks_.append({kind, textOffset, sample});
}

void SpeechTimeline::addPiece(qsizetype textBase, qint64 sampleBase,
                              const QList<speech::TextMark>& marks) {
    for (const speech::TextMark& m : marks)
        add(m.kind, textBase + m.position, sampleBase + m.sample);
}

void SpeechTimeline::sort() const {
    if (sorted_)
        return;
    // Stable, so marks with equal offset and kind keep the order they were added in.
    std::stable_sort(marks_.begin(), marks_.end(), [](const Mark& a, const Mark& b) {
        return a.textOffset != b.textOffset ? a.textOffset < b.textOffset : a.kind < b.kind;
    });
    sorted_ = true;
}

const QList<SpeechTimeline::Mark>& SpeechTimeline::marks() const {
    sort();
    return marks_;
}

qint64 SpeechTimeline::sampleAt(qsizetype offset) const {
    sort();
    // Compares offsets only: at an offset holding several marks, the first after sorting (the
    // smaller kind) gives the sample.
    const auto it = std::lower_bound(marks_.cbegin(), marks_.cend(), offset,
                                     [](const Mark& m, qsizetype o) { return m.textOffset < o; });
    return it == marks_.cend() ? -1 : it->sample;
}

QList<SpeechTimeline::Mark> SpeechTimeline::sentences() const {
    sort();
    QList<Mark> out;
    for (const Mark& m : marks_)
        if (m.kind == speech::TextMark::Sentence)
            out.append(m);
    return out;
}

qint64 SpeechTimeline::nearestPause(qint64 sample, qint64 from, qint64 to) const {
    sort();
    // Words are searched only when no sentence mark lies in [from, to).
    for (const auto kind : {speech::TextMark::Sentence, speech::TextMark::Word}) {
        qint64 best = -1;
        for (const Mark& m : marks_)
            if (m.kind == kind && m.sample >= from && m.sample < to &&
                (best < 0 || std::llabs(m.sample - sample) < std::llabs(best - sample)))
                best = m.sample;
        if (best >= 0)
            return best;
    }
    return -1;
}

void SampleLayout::addRun(qint64 spokenStart, qint64 length, qint64 joinedStart) {
    runs_.append({spokenStart, length, joinedStart});
}

qint64 SampleLayout::toJoined(qint64 spoken) const {
    if (runs_.isEmpty())
        return spoken;
    const auto it = std::upper_bound(runs_.cbegin(), runs_.cend(), spoken,
                                     [](qint64 s, const Run& r) { return s < r.spokenStart; });
    // A sample before the first run maps to that run's start.
    if (it == runs_.cbegin())
        return runs_.front().joinedStart;
    const Run& run = *(it - 1);
    if (spoken < run.spokenStart + run.length)
        return run.joinedStart + (spoken - run.spokenStart);
    // A sample in a gap maps to the next run's start, one past the last run to that run's end:
    // with runs {0,100,0} and {150,50,100}, spoken 120 gives 100 and spoken 220 gives 150.
    return it == runs_.cend() ? run.joinedStart + run.length : it->joinedStart;
}

SpeechTimeline Relaid(const SpeechTimeline& timeline, const SampleLayout& layout) {
    SpeechTimeline out;
    for (const SpeechTimeline::Mark& m : timeline.marks())
        out.add(m.kind, m.textOffset, layout.toJoined(m.sample));
    return out;
}

qint64 SamplesToMs(qint64 samples, int sampleRate) {
    // Adding half the rate rounds to nearest: 441 samples at 44100 Hz give (441000 + 22050) /
    // 44100 = 10 ms.
    return (samples * 1000 + sampleRate / 2) / sampleRate;
}

} // namespace lumivox
