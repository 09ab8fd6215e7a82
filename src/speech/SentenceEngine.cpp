#include "SentenceEngine.h"

#include "TextClauses.h"

#include <algorithm>
#include <cstdlib>

namespace lumivox::speech {

void SentenceEngine::synthesize(const QByteArray& voiceId, const QString& text, int wordsPerMinute,
                                const SampleSink& sink) {
    synthesizeMarked(voiceId, text, wordsPerMinute, sink, {});
}

void SentenceEngine::synthesizeMarked(const QByteArray& voiceId, const QString& text,
                                      int wordsPerMinute, const SampleSink& sink,
                                      const MarkSink& marks) {
    QStringList sentences;
    QList<qsizetype> starts; // where each sentence's first visible character is in the text
    for (qsizetype pos = 0; pos < text.size();) {
        const qsizetype end = NextClauseEnd(text, pos, kSentenceLength);
        qsizetype first = pos;
        while (first < end && text[first].isSpace())
            ++first;
        if (first < end) {
            sentences << text.mid(pos, end - pos);
            starts << first;
        }
        pos = end;
    }
    if (sentences.isEmpty())
        return;
    // A sentence's mark is where its sound begins: these engines start each sentence with a
    // short silence, and chapters and subtitles should start with the voice.
    qint64 samples = 0;
    qsizetype pending = -1; // the sentence whose sound has not begun yet
    const auto mark = [&](qint64 sample) {
        if (marks && pending >= 0)
            marks({TextMark::Sentence, starts[pending], 0, sample});
        pending = -1;
    };
    const SampleSink counting = [&](const int16_t* s, size_t n) {
        if (pending >= 0) {
            size_t i = 0;
            while (i < n && std::abs(int(s[i])) <= kSilenceLevel)
                ++i;
            if (i < n)
                mark(samples + qint64(i));
        }
        samples += qint64(n);
        return sink(s, n);
    };
    const SentenceStart start = [&](qsizetype index) {
        mark(samples); // a sentence without sound is marked where it ended
        if (index >= 0 && index < starts.size())
            pending = index;
    };
    speakSentences(voiceId, sentences, wordsPerMinute, counting, start);
    mark(samples);
}

double DurationStretch(int wordsPerMinute) {
    constexpr double kNormalWordsPerMinute = 175.0;
    return kNormalWordsPerMinute / std::max(1, wordsPerMinute);
}

} // namespace lumivox::speech
