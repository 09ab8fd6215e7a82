#include "SpokenMarks.h"

#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/FileSystem.h"
#include "MarkFile.h"

#include <algorithm>
#include <limits>
#include <QFileInfo>

namespace lumivox {

namespace {
// An interval no file reaches: no chapters at even times.
constexpr qint64 kNoEvenChapters = qint64(1) << 40;
} // namespace

SpokenMarks::SpokenMarks(QString text, QString language)
    : text_(std::move(text)), language_(std::move(language)),
      align_(text_.isEmpty() ? nullptr : std::make_shared<ChunkAlignment>(text_)) {}

void SpokenMarks::clear() {
    text_.clear();
    align_.reset();
    waiting_.clear();
}

void SpokenMarks::addChunk(int chunk, const QString& chunkBase, qint64 spokenSamples) {
    SpokenChunk spoken;
    spoken.samples = spokenSamples;
    spoken.marks = ReadMarkFile(chunkBase + QStringLiteral(".marks"));
    DeleteFileSafe(chunkBase + QStringLiteral(".marks"));
    const QString rewrites = chunkBase + QStringLiteral(".map");
    if (QFileInfo::exists(rewrites)) {
        spoken.rewrites = ReadRewriteFile(rewrites);
        DeleteFileSafe(rewrites);
    }
    if (!spoken.marks.isEmpty()) {
        try {
            auto reader = fs::TextReader::open(chunkBase + QStringLiteral(".txt"));
            spoken.text = reader->read(std::numeric_limits<qsizetype>::max() / 4);
            reader->close();
        } catch (const Failure&) {
            spoken.marks.clear(); // the worker has reported what went wrong with the chunk
        }
    }
    waiting_.insert(chunk, spoken);
    // Chunks are spoken at once and end in any order: their text and samples follow each
    // other in chunk order.
    while (waiting_.contains(nextPlaced_)) {
        const SpokenChunk next = waiting_.take(nextPlaced_);
        chunkSpokenStart_.insert(nextPlaced_, spokenSamples_);
        if (align_) {
            QList<qsizetype> offsets;
            offsets.reserve(next.marks.size());
            for (const speech::TextMark& m : next.marks)
                offsets.append(m.position);
            std::sort(offsets.begin(), offsets.end());
            const QList<qsizetype> placed = align_->place(next.text, offsets, next.rewrites);
            for (const speech::TextMark& m : next.marks) {
                const qsizetype i = std::lower_bound(offsets.cbegin(), offsets.cend(), m.position) -
                                    offsets.cbegin();
                timeline_.add(m.kind, placed.value(i), spokenSamples_ + m.sample);
            }
        }
        spokenSamples_ += next.samples;
        ++nextPlaced_;
    }
}

PlacedSpeech SpokenMarks::place(const QList<SpokenPart>& parts, const mp3::JoinLayout& layout,
                                const QList<TextChapter>& chapters, const QString& title,
                                bool inBook) const {
    SampleLayout runs;
    for (qsizetype i = 0; i < parts.size() && i < layout.partStarts.size(); ++i)
        runs.addRun(chunkSpokenStart_.value(parts[i].chunk) + parts[i].spokenStart,
                    parts[i].samples, layout.partStarts[i]);
    SpeechTimeline placed = Relaid(timeline_, runs);
    ChapterSpan span{0, layout.totalSamples, layout.sampleRate, title, false};
    PlacedSpeech result;
    result.totalMs = SamplesToMs(layout.totalSamples, layout.sampleRate);
    // Sentences as the text has them, each spoken from the engine's first mark in it: the
    // chunker lowercases the text, so the engine itself misses sentence ends before a word
    // that was capitalised. Their starts are also the pauses chapters may be put at.
    QList<SentenceStart> starts;
    QList<qint64> samples;
    QList<qsizetype> headings;
    for (const TextChapter& c : chapters)
        headings.append(c.offset);
    for (const qsizetype offset : SentenceOffsets(text_, language_, headings)) {
        const qint64 sample = placed.sampleAt(offset);
        if (sample < 0)
            break;
        if (!samples.isEmpty() && sample <= samples.back())
            continue; // nothing of it was spoken on its own
        starts.append({offset, SamplesToMs(sample, layout.sampleRate)});
        samples.append(sample);
    }
    for (qsizetype i = 0; i < starts.size(); ++i)
        placed.add(speech::TextMark::Sentence, starts[i].textOffset, samples[i]);
    result.lines = SentenceLines(text_, starts);
    if (inBook) {
        // In a book, a file without chapters of its own is one chapter.
        span.leadWithTitle = true;
        result.chapters = PlanChapters(chapters, placed, span, kNoEvenChapters);
    } else {
        result.chapters = PlanChapters(chapters, placed, span);
    }
    return result;
}

} // namespace lumivox
