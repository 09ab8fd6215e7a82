// The voice against a real sound server of the test's own (a PulseAudio null sink, recorded
// from its monitor): a server that refuses the stream, a voice destroyed while it works, a
// server that stops and comes back, and the pauses of a live reading against its WAV.
#include "base/Failure.h"
#include "speech/Voice.h"
#include "support/AudioTools.h"
#include "support/EventLoop.h"
#include "support/PrivateSoundServer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QProcess>

using namespace lumivox;
using namespace lumivox::speech;
using lumivox::test::runFor;
using lumivox::test::runUntil;

namespace {

constexpr int kRate = 22050;
const QString kLongText =
    QString("This sentence is read again and again, slowly and clearly. ").repeated(40);
const QString kFiveSentences = "The morning was quiet and grey. A bird sang on the roof. "
                               "Nobody else was awake yet. The kettle began to hum. "
                               "Then the day started at last.";

// Takes the null sink away: the server still answers, but refuses every playback stream.
bool removeTheSink() {
    QProcess pactl;
    pactl.start("pactl", {"unload-module", "module-null-sink"});
    return pactl.waitForFinished(30000) && pactl.exitCode() == 0;
}

bool speaksToTheEnd(Voice& voice, const QString& text) {
    voice.speakAsync(text);
    return runUntil([&] { return voice.runningState() == Voice::SRSEDone; }, 60000);
}

} // namespace

TEST(VoiceOutput, ARefusedStreamFailsEachStartAndKeepsTheVoiceUsable) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(removeTheSink());
    EXPECT_TRUE(AudioOutputAvailable()); // the server answers
    Voice voice;
    int doneSignals = 0;
    QObject::connect(&voice, &Voice::done, [&] { ++doneSignals; });
    // Two pieces, as the window queues a long text: each start is refused with the
    // no-audio failure, and nothing is left half made (no crash on the second).
    for (int piece = 0; piece < 2; ++piece) {
        try {
            voice.speakAsync("A piece of the text.");
            ADD_FAILURE() << "a refused stream was taken as a start";
        } catch (const Failure& f) {
            EXPECT_EQ(f.description(), NoAudioDeviceText());
        }
        EXPECT_EQ(voice.runningState(), Voice::SRSEDone);
    }
    runFor(200);
    EXPECT_EQ(doneSignals, 0);
    EXPECT_EQ(voice.processedUSecs(), 0);
    EXPECT_EQ(voice.takeFailure(), nullptr); // raised at the call, not kept for later
}

TEST(VoiceOutput, DestroyingAVoiceRightAfterItQueuedWorkNeverHangs) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    test::TestEnv env;
    for (int round = 0; round < 30; ++round) {
        {
            // Speaking on the sound server: the thread may be making the first clause,
            // waiting for the queue or waiting for room in the output.
            Voice voice;
            voice.speakAsync(kLongText);
            voice.speakAsync(kLongText);
            if (round % 3 == 1)
                runFor(round); // a few milliseconds in
        }
        {
            // Speaking into a WAV file.
            SpeechFileStream stream;
            stream.open(env.path("round.wav"));
            Voice voice;
            voice.setAudioOutputStream(&stream);
            voice.speakAsync(kLongText);
        }
    }
    // The last voice of a refusing server too.
    ASSERT_TRUE(removeTheSink());
    for (int round = 0; round < 10; ++round) {
        Voice voice;
        EXPECT_THROW(voice.speakAsync(kLongText), Failure);
    }
}

TEST(VoiceOutput, AfterTheSoundServerCameBackTheNextReadingIsHeard) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    {
        Voice voice;
        ASSERT_TRUE(speaksToTheEnd(voice, "Before the restart."));
        EXPECT_GT(voice.processedUSecs(), 300000);
    }
    // A voice that loses the server mid-reading ends with the no-audio failure.
    Voice lost;
    lost.speakAsync(kLongText);
    ASSERT_TRUE(runUntil([&] { return lost.processedUSecs() > 0; }));
    server.stop();
    ASSERT_TRUE(runUntil([&] { return lost.runningState() == Voice::SRSEDone; }));
    EXPECT_TRUE(lost.outputLost());
    EXPECT_NE(lost.takeFailure(), nullptr);
    runFor(3500); // longer than any reconnection the audio layer might try by itself

    // The server comes back: a new reading connects again and is heard.
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(AudioOutputAvailable());
    test::MonitorRecording recording;
    ASSERT_TRUE(recording.start());
    Voice voice;
    ASSERT_TRUE(speaksToTheEnd(voice, "After the restart, this is heard."));
    EXPECT_EQ(voice.takeFailure(), nullptr);
    EXPECT_GT(voice.processedUSecs(), 500000);
    EXPECT_GT(recording.loudSamples(), kRate / 4);
}

TEST(VoiceOutput, ALiveReadingKeepsThePausesBetweenSentencesThatItsWavHas) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    test::TestEnv env;
    // The WAV of the text, made by a voice as "Save to WAV" makes it.
    const QString wav = env.path("five.wav");
    {
        SpeechFileStream stream;
        stream.open(wav);
        Voice voice;
        voice.setRate(-3);
        voice.setAudioOutputStream(&stream);
        ASSERT_TRUE(speaksToTheEnd(voice, kFiveSentences));
        ASSERT_EQ(voice.takeFailure(), nullptr);
        stream.close();
    }
    const QList<qint16> written = test::DecodedAudio(wav);
    ASSERT_FALSE(written.isEmpty());

    // The same text read aloud, as the null sink plays it.
    test::MonitorRecording recording;
    ASSERT_TRUE(recording.start());
    Voice voice;
    voice.setRate(-3);
    ASSERT_TRUE(speaksToTheEnd(voice, kFiveSentences));
    runFor(300); // the tail reaches the recording
    const QList<qint16> heard = recording.samples();

    const int writtenPauses = test::CountPauses(written, kRate, 300);
    const int heardPauses = test::CountPauses(heard, kRate, 300);
    EXPECT_EQ(writtenPauses, 4); // one between each two sentences
    EXPECT_EQ(heardPauses, writtenPauses);
    // Nothing cut: the sentences take as long heard as written (within a tenth of a second
    // of sound).
    const auto loud = [](const QList<qint16>& s) {
        return std::count_if(s.begin(), s.end(), [](qint16 v) { return std::abs(int(v)) > 300; });
    };
    EXPECT_NEAR(double(loud(heard)), double(loud(written)), kRate * 0.1 + loud(written) * 0.05);
}
