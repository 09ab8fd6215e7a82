#pragma once

#include "PronunciationRules.h"
#include "Synthesizer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <QObject>
#include <QString>
#include <thread>

namespace lumivox::speech {

// Texts waiting to be spoken and the thread that speaks them, a clause at a time, into a
// destination (the audio output's feed or a WAV file). It remembers where in the text each
// clause and word starts in the audio, so the heard position can be told. Lives on the thread
// that made it; each finished piece is reported there.
class SynthesisQueue : public QObject {
    Q_OBJECT
public:
    // Takes samples on the synthesis thread; false when it takes no more (the reading ends).
    using Destination = std::function<bool(const int16_t* samples, size_t count)>;
    // A place in the text and the sample of all audio made so far where its audio starts.
    struct Mark {
        qint64 sample;
        qsizetype position, length;
    };

    explicit SynthesisQueue(QObject* parent = nullptr);
    // Stops and waits for the thread, which the interruption lets go at once.
    ~SynthesisQueue() override;

    // Where the samples go, and how to wake a synthesis thread blocked there. Set before the
    // first piece.
    void setDestination(Destination destination, std::function<void()> interrupt);
    void setRate(int rate) { rate_ = rate; }
    int rate() const { return rate_; }

    // Queues `length` characters of the text from `from` on, spoken with the voice. The text
    // is shared, not copied: the piece is taken out when the thread comes to it.
    void enqueue(const QString& text, qsizetype from, qsizetype length, const VoiceHandle& voice);
    // Drops the pieces not yet begun; returns how many there were.
    int dropWaiting();
    // Ends the thread: the piece in progress stops, nothing more is reported.
    void stop();

    // The last place whose audio starts at or before `heard` samples, once per place.
    std::optional<Mark> reachedBy(qint64 heard);

signals:
    // A piece has been spoken (or failed), on the queue's own thread.
    void pieceFinished(std::exception_ptr failure);
    // The synthesis thread starts a clause at this rate.
    void clauseStarted(int rate);

private:
    struct Piece {
        QString text;
        qsizetype from, length;
        VoiceHandle voice;
    };
    void run();
    void speakPiece(Piece piece, std::vector<int16_t>& samples);
    void speakSpan(const VoiceHandle& voice, const QString& spoken, const QString& following,
                   qsizetype origin, const RewriteMap& map, std::vector<int16_t>& samples);

    std::atomic<int> rate_{0};
    Destination destination_;
    std::function<void()> interrupt_;

    // Shared with the synthesis thread; stop_ is changed only under the mutex (the thread
    // waits on it) and read without it while a piece is spoken.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Piece> waiting_;
    std::deque<Mark> marks_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    qint64 samplesMade_ = 0;               // synthesis thread only
    const Engine* withoutMarks_ = nullptr; // synthesis thread only: an engine telling no words
};

} // namespace lumivox::speech
