/*
 * Checks the speech renderer through its file output: RenderToWavFile writes a WAV, and ReadWav
 * reads back the channels, rate, bit depth, sample count and a silence flag, so every test judges
 * speech by those numbers. The options are passed as a brace triple; the tests fill it as voice
 * index (-1 or a catalogue position), volume and rate. A voice is picked by its position in
 * VoiceCatalogue, so the catalogue has to list its voices in the same order on every call.
 */
#include "base/Failure.h"
#include "speech/Synthesizer.h"
#include "support/AudioTools.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace lumivox;
using namespace lumivox::speech;

namespace {

// Searches a fresh catalogue in order and returns the first voice whose description matches
// exactly, or -1; the rate test turns -1 into a failed ASSERT_GE rather than rendering with an
// out-of-range voice.
int catalogueIndex(const QString& description) {
    const auto voices = VoiceCatalogue();
    for (int i = 0; i < voices.size(); ++i)
        if (voices[i].description == description)
            return i;
    return -1;
}

} // namespace

TEST(Synthesizer, RendersMonoPcmWavWhoseLengthGrowsWithTheText) {
    test::TestEnv env;
    RenderToWavFile("Hello there.", env.path("short.wav"), {});
    RenderToWavFile("Hello there. This sentence is a good deal longer than the first one.",
                    env.path("long.wav"), {});
    const test::WavInfo s = test::ReadWav(env.path("short.wav"));
    const test::WavInfo l = test::ReadWav(env.path("long.wav"));
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.rate, 22050);
    EXPECT_EQ(s.bits, 16);
    // 22050 / 4 is a quarter second of samples at the rate checked above, so even the short phrase
    // must last longer than that.
    EXPECT_GT(s.samples, 22050 / 4);
    // Requiring more than double the length rules out output that grows only slightly; the longer
    // text has several times the words.
    EXPECT_GT(l.samples, 2 * s.samples);
    EXPECT_FALSE(s.silent);
}

TEST(Synthesizer, VolumeZeroIsSilenceAndRateChangesLength) {
    test::TestEnv env;
    const QString text = "The quick brown fox jumps over the lazy dog.";
    RenderToWavFile(text, env.path("quiet.wav"), {-1, 0, 0});
    EXPECT_TRUE(test::ReadWav(env.path("quiet.wav")).silent);
    RenderToWavFile(text, env.path("slow.wav"), {-1, 100, -10});
    RenderToWavFile(text, env.path("fast.wav"), {-1, 100, 10});
    // The fast render must be under half the slow one, e.g. a slow render of 100000 samples lets
    // the fast one have at most 49999.
    EXPECT_LT(test::ReadWav(env.path("fast.wav")).samples * 2,
              test::ReadWav(env.path("slow.wav")).samples);
}

TEST(Synthesizer, CatalogueIsStableAndBadIndexFails) {
    const auto a = VoiceCatalogue();
    const auto b = VoiceCatalogue();
    // The sizes and ids are compared across two calls because a voice is chosen by its index,
    // which only works if the order is stable.
    ASSERT_GT(a.size(), 50);
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].id, b[i].id);
    test::TestEnv env;
    // a.size() is one past the last valid index, so the render must throw Failure instead of
    // choosing some voice.
    EXPECT_THROW(RenderToWavFile("x", env.path("x.wav"), {int(a.size()), 100, 0}), Failure);
}

TEST(Synthesizer, EveryRatePositionSpeaksAtItsOwnSpeedOnBothEngines) {
    // 0 is the engine's normal speed; the ends are eSpeak NG's slowest and fastest.
    EXPECT_EQ(WordsPerMinute(-10), 80);
    EXPECT_EQ(WordsPerMinute(0), 175);
    EXPECT_EQ(WordsPerMinute(10), 449);
    // Positions outside -10..10 give the same speed as the nearest end.
    EXPECT_EQ(WordsPerMinute(-11), WordsPerMinute(-10));
    EXPECT_EQ(WordsPerMinute(11), WordsPerMinute(10));

    test::TestEnv env;
    const QString text = "The quick brown fox jumps over the lazy dog. Then it runs far away.";
    for (const char* description : {"eSpeak NG English (America)", "Flite English (America) slt"}) {
        const int voice = catalogueIndex(description);
        ASSERT_GE(voice, 0) << description;
        qint64 previous = 0;
        for (int rate = -10; rate <= 10; ++rate) {
            const QString wav = env.path(QString("rate%1.wav").arg(rate));
            RenderToWavFile(text, wav, {voice, 100, rate});
            const qint64 samples = test::ReadWav(wav).samples;
            // The slowest rate has nothing to compare with, so the checks start at -9, with
            // previous holding the length one step slower.
            if (rate > -10) {
                // Each step faster is shorter by a share a listener can hear.
                EXPECT_LT(samples, previous * 0.98) << description << " at rate " << rate;
            }
            previous = samples;
        }
    }
}
