#include "speech/Synthesizer.h"
#include "support/TestEnv.h"
#include "util/Failure.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace lumivox;
using namespace lumivox::speech;

namespace {
struct WavInfo {
    int channels = 0, rate = 0, bits = 0;
    qint64 samples = 0;
    bool silent = true;
};
WavInfo readWav(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    WavInfo info;
    if (b.size() < 44 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return info;
    auto u16 = [&](int o) { return int(uchar(b[o]) | uchar(b[o + 1]) << 8); };
    auto u32 = [&](int o) { return qint64(u16(o)) | qint64(u16(o + 2)) << 16; };
    info.channels = u16(22);
    info.rate = int(u32(24));
    info.bits = u16(34);
    info.samples = u32(40) / 2;
    const auto* s = reinterpret_cast<const qint16*>(b.constData() + 44);
    for (qint64 i = 0; i < (b.size() - 44) / 2; ++i)
        if (s[i] != 0)
            info.silent = false;
    return info;
}
} // namespace

TEST(Synthesizer, RendersMonoPcmWavWhoseLengthGrowsWithTheText) {
    test::TestEnv env;
    RenderToWavFile("Hello there.", env.path("short.wav"), {});
    RenderToWavFile("Hello there. This sentence is a good deal longer than the first one.",
                    env.path("long.wav"), {});
    const WavInfo s = readWav(env.path("short.wav"));
    const WavInfo l = readWav(env.path("long.wav"));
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
    EXPECT_TRUE(readWav(env.path("quiet.wav")).silent);
    RenderToWavFile(text, env.path("slow.wav"), {-1, 100, -10});
    RenderToWavFile(text, env.path("fast.wav"), {-1, 100, 10});
    EXPECT_LT(readWav(env.path("fast.wav")).samples * 2, readWav(env.path("slow.wav")).samples);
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
