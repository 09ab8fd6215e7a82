#include "base/Failure.h"
#include "speech/Synthesizer.h"
#include "support/AudioTools.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace lumivox;
using namespace lumivox::speech;

namespace {} // namespace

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
    EXPECT_GT(s.samples, 22050 / 4);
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
    EXPECT_LT(test::ReadWav(env.path("fast.wav")).samples * 2,
              test::ReadWav(env.path("slow.wav")).samples);
}

TEST(Synthesizer, CatalogueIsStableAndBadIndexFails) {
    const auto a = VoiceCatalogue();
    const auto b = VoiceCatalogue();
    ASSERT_GT(a.size(), 50);
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].id, b[i].id);
    test::TestEnv env;
    EXPECT_THROW(RenderToWavFile("x", env.path("x.wav"), {int(a.size()), 100, 0}), Failure);
}
