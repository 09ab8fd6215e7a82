#include "SynthesisQueue.h"

#include "TextClauses.h"

#include <QMetaObject>
#include <vector>

namespace lumivox::speech {

namespace {
// Longest clause handed to the engine at once while reading aloud.
constexpr qsizetype kClauseLength = 400;
// Longest piece of a line the pronunciation rules see at once.
constexpr qsizetype kRuleSpan = 4000;
} // namespace

SynthesisQueue::SynthesisQueue(QObject* parent) : QObject(parent) {}

SynthesisQueue::~SynthesisQueue() {
    stop();
}

void SynthesisQueue::setDestination(Destination destination, std::function<void()> interrupt) {
    destination_ = std::move(destination);
    interrupt_ = std::move(interrupt);
}

void SynthesisQueue::enqueue(const QString& text, qsizetype from, qsizetype length,
                             const VoiceHandle& voice) {
    {
        std::lock_guard lock(mutex_);
        if (stop_)
            return;
        waiting_.push_back({text, from, length, voice});
    }
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

int SynthesisQueue::dropWaiting() {
    std::lock_guard lock(mutex_);
    const int dropped = int(waiting_.size());
    waiting_.clear();
    return dropped;
}

void SynthesisQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        waiting_.clear();
    }
    wake_.notify_all();
    if (interrupt_)
        interrupt_();
    if (thread_.joinable())
        thread_.join();
    // The destination may go away after this: it is not called again.
    destination_ = nullptr;
    interrupt_ = nullptr;
}

std::optional<SynthesisQueue::Mark> SynthesisQueue::reachedBy(qint64 heard) {
    std::optional<Mark> reached;
    std::lock_guard lock(mutex_);
    while (!marks_.empty() && marks_.front().sample <= heard) {
        reached = marks_.front();
        marks_.pop_front();
    }
    return reached;
}

void SynthesisQueue::run() {
    std::vector<int16_t> samples;
    for (;;) {
        Piece piece;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
            if (stop_)
                return;
            piece = std::move(waiting_.front());
            waiting_.pop_front();
        }
        std::exception_ptr failure;
        try {
            speakPiece(std::move(piece), samples);
        } catch (...) {
            failure = std::current_exception();
        }
        if (stop_)
            return;
        QMetaObject::invokeMethod(
            this, [this, failure] { emit pieceFinished(failure); }, Qt::QueuedConnection);
    }
}

void SynthesisQueue::speakPiece(Piece piece, std::vector<int16_t>& samples) {
    const qsizetype origin = piece.from;
    const QString text = piece.from == 0 && piece.length == piece.text.size()
                             ? std::move(piece.text)
                             : piece.text.mid(piece.from, piece.length);
    piece.text = QString();
    // The rules of the moment, for this voice's languages; applied a line at a time as the
    // reading comes to it, so a long text starts at once.
    const RuleSet rules = ActiveRules()->forLanguages(piece.voice.languages);
    for (qsizetype pos = 0; pos < text.size() && !stop_;) {
        const qsizetype end = NextLineEnd(text, pos, kRuleSpan);
        const QStringView line = QStringView(text).mid(pos, end - pos);
        RewriteMap map;
        const QString spoken = rules.empty() ? line.toString() : rules.applyToLine(line, &map);
        // What follows the line, for the pause after its last clause.
        const QString following = text.mid(end, NextClauseEnd(text, end, kClauseLength) - end);
        speakSpan(piece.voice, spoken, following, origin + pos, map, samples);
        pos = end;
    }
}

// Speaks a rewritten line clause by clause. `origin` is where the line starts in the caller's
// text; the map leads positions in the rewritten line back to it. Each clause is made whole
// (with the engine lock held only while it is made) before it goes to the destination, which
// may wait for room. The engine ends a text without the pause that follows it inside a longer
// text, so a clause is made with a look at what comes after it (the next clause, also of the
// next line) and cut where that begins: the pauses between sentences stay as in a
// WAV file of the whole text, and nothing is cut or added at piece boundaries.
void SynthesisQueue::speakSpan(const VoiceHandle& voice, const QString& spoken,
                               const QString& following, qsizetype origin, const RewriteMap& map,
                               std::vector<int16_t>& samples) {
    for (qsizetype pos = 0; pos < spoken.size() && !stop_;) {
        const qsizetype end = NextClauseEnd(spoken, pos, kClauseLength);
        const QString clause = spoken.mid(pos, end - pos);
        const qsizetype clauseAt = pos;
        pos = end;
        if (clause.trimmed().isEmpty())
            continue;
        const int rate = rate_;
        emit clauseStarted(rate);
        QString ahead = spoken.mid(end, NextClauseEnd(spoken, end, kClauseLength) - end);
        if (ahead.trimmed().isEmpty())
            ahead = following;
        // At the end of the text nothing follows: the clause is made alone, as the end of a
        // WAV file of the whole text is.
        const bool lookAhead = !ahead.trimmed().isEmpty() && voice.engine.get() != withoutMarks_;
        const QString text = lookAhead ? clause + ahead : clause;
        // The clause's first character, then each word as the engine reaches it.
        qsizetype first = 0;
        while (first < clause.size() && clause[first].isSpace())
            ++first;
        std::vector<Mark> marks;
        qint64 cut = -1; // where the audio of what comes after the clause begins
        const MarkSink markSink = [&](const TextMark& m) {
            if (m.kind != TextMark::Word)
                return;
            if (m.position >= clause.size()) {
                if (cut < 0)
                    cut = m.sample;
                return;
            }
            const qsizetype from = map.originalPosition(clauseAt + m.position);
            const qsizetype to = map.originalPosition(clauseAt + m.position + m.length);
            marks.push_back({m.sample, origin + from, std::max<qsizetype>(0, to - from)});
        };
        const auto make = [&](const QString& what) {
            samples.clear();
            marks.assign({{0, origin + map.originalPosition(clauseAt + first), 0}});
            cut = -1;
            SynthesizeWith(
                voice, what, rate, 100,
                [&](const int16_t* s, size_t n) {
                    samples.insert(samples.end(), s, s + n);
                    return !stop_ && (cut < 0 || qint64(samples.size()) < cut);
                },
                markSink);
        };
        make(text);
        if (cut >= 0) {
            samples.resize(size_t(std::min<qint64>(cut, qint64(samples.size()))));
        } else if (lookAhead && !stop_) {
            // An engine that tells no words cannot be cut: its clauses are made alone.
            withoutMarks_ = voice.engine.get();
            make(clause);
        }
        {
            std::lock_guard lock(mutex_);
            for (const Mark& m : marks)
                marks_.push_back({samplesMade_ + std::min<qint64>(m.sample, qint64(samples.size())),
                                  m.position, m.length});
        }
        samplesMade_ += qint64(samples.size());
        if (!destination_(samples.data(), samples.size()))
            return;
    }
}

} // namespace lumivox::speech
