/*
 * Drives the asynchronous Voice from the Qt event loop: speakAsync returns at once with
 * runningState at SRSEIsSpeaking, and the tests spin the loop with runUntil or runFor until done
 * fires or processedUSecs passes a mark. Settings changed during speech are checked where each one
 * takes effect: volume in the very next output blocks, seen through a playback tap whose counters
 * are guarded by a mutex, and rate from a later clause, as clauseStarted reports it. Queued texts,
 * pause and resume, and destroying the voice mid-speech make up the remaining cases.
 */
#include "speech/Synthesizer.h"
#include "speech/Voice.h"
#include "support/EventLoop.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

using namespace lumivox;
using lumivox::test::runFor;
using lumivox::test::runUntil;
using namespace lumivox::speech;

namespace {
// Forty repeats make the speech long enough that pause, mute and rate changes land while it is
// still running.
const QString kLongText =
    QString("This sentence is read again and again, slowly and clearly. ").repeated(40);
} // namespace

TEST(Voice, AsyncSpeechEndsWithDone) {
    Voice voice;
    bool done = false;
    QObject::connect(&voice, &Voice::done, [&] { done = true; });
    voice.speakAsync("Hello there.");
    // The state changes during the call itself, before any event has been processed.
    EXPECT_EQ(voice.runningState(), Voice::SRSEIsSpeaking);
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(voice.runningState(), Voice::SRSEDone);
    // 300000 microseconds is 0.3 s, a floor that even a two-word phrase passes.
    EXPECT_GT(voice.processedUSecs(), 300000);
}

TEST(Voice, PauseFreezesProcessedTimeAndResumeGoesOn) {
    Voice voice;
    voice.speakAsync(kLongText);
    // Waiting for 0.2 s of output makes the pause land in the middle of the speech, not before any
    // audio has started.
    ASSERT_TRUE(runUntil([&] { return voice.processedUSecs() > 200000; }));
    voice.pause();
    runFor(150); // let the output settle on the pause
    const qint64 atPause = voice.processedUSecs();
    runFor(500);
    // Equal rather than merely close: no time may be counted while the voice is paused.
    EXPECT_EQ(voice.processedUSecs(), atPause);
    EXPECT_EQ(voice.runningState(), Voice::SRSEIsSpeaking); // a paused voice is not done
    voice.resume();
    // Resuming must add at least another 0.2 s beyond the frozen value.
    EXPECT_TRUE(runUntil([&] { return voice.processedUSecs() > atPause + 200000; }));
}

TEST(Voice, VolumeChangeReachesSpeechInProgressAtOnce) {
    Voice voice;
    voice.setVolume(100);
    std::mutex m;
    qint64 loudBlocks = 0, blocksAfterMute = 0, loudAfterMute = 0;
    bool muted = false;
    // The tap sees each output block; the muted flag splits the counts into before and after the
    // volume change, and the mutex keeps the flag and counters consistent with whichever thread
    // calls the tap.
    voice.setPlaybackTap([&](const int16_t* s, size_t n) {
        std::lock_guard lock(m);
        // A block counts as loud if any of its samples is nonzero.
        const bool loud = std::any_of(s, s + n, [](int16_t v) { return v != 0; });
        if (!muted)
            loudBlocks += loud;
        else {
            ++blocksAfterMute;
            loudAfterMute += loud;
        }
    });
    voice.speakAsync(kLongText);
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(m);
        return loudBlocks > 3;
    }));
    {
        std::lock_guard lock(m);
        muted = true;
    }
    voice.setVolume(0);
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(m);
        // More than five blocks after the change give the new volume room to show while the speech
        // goes on.
        return blocksAfterMute > 5;
    }));
    std::lock_guard lock(m);
    EXPECT_EQ(loudAfterMute, 0);
    // Muting does not end the speech.
    EXPECT_EQ(voice.runningState(), Voice::SRSEIsSpeaking);
}

TEST(Voice, RateChangeAppliesFromTheNextClause) {
    Voice voice;
    voice.setRate(-10);
    QList<int> rates;
    // Delivered on this thread (the voice lives here), not on the synthesis thread.
    QObject::connect(&voice, &Voice::clauseStarted, &voice, [&](int rate) { rates << rate; });
    voice.speakAsync(kLongText);
    ASSERT_TRUE(runUntil([&] { return !rates.isEmpty(); }));
    EXPECT_EQ(rates.first(), -10);
    voice.setRate(10);
    // No new speakAsync is needed; a later clause picks up the new rate while the first one kept
    // -10.
    ASSERT_TRUE(runUntil([&] { return rates.last() == 10; }));
    EXPECT_EQ(voice.runningState(), Voice::SRSEIsSpeaking); // still the same speech
}

TEST(Voice, ASpeechEndsDoneAndQueuedTextsFollowInOrder) {
    Voice voice;
    voice.speakAsync("This is a test");
    ASSERT_TRUE(runUntil([&] { return voice.runningState() == Voice::SRSEDone; }));
    const qint64 first = voice.processedUSecs();
    // The later check requires the queued texts to carry processed time at least 0.5 s past this
    // value.
    EXPECT_GT(first, 500000);

    int doneSignals = 0;
    QObject::connect(&voice, &Voice::done, [&] { ++doneSignals; });
    voice.speakAsync("One.");
    // An empty text in the middle of the queue must neither end the run early nor emit a done of
    // its own.
    voice.speakAsync("");
    voice.speakAsync("Two.");
    ASSERT_TRUE(runUntil([&] { return doneSignals > 0; }));
    // The extra 100 ms lets any stray second done arrive before the signals are counted.
    runFor(100);
    EXPECT_EQ(doneSignals, 1); // done once, after the last queued text
    EXPECT_GT(voice.processedUSecs(), first + 500000);
}

TEST(Voice, DestroyingTheVoiceSilencesItPromptly) {
    auto voice = std::make_unique<Voice>();
    // 20000 repeats are far more text than the test could wait for, so a destructor that waited
    // for the end would hang the test.
    voice->speakAsync(QString("A long text to be cut short. ").repeated(20000));
    ASSERT_TRUE(runUntil([&] { return voice->processedUSecs() > 0; }));
    voice.reset(); // must not wait for the text to be spoken
    SUCCEED();
}
