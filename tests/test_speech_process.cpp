// The export's speech processes: what they say to each other, how a chunk's speech is cut into
// segments, and a real process speaking chunk after chunk with eSpeak NG.
#include "export/SpeechProcess.h"
#include "export/SpeechProtocol.h"
#include "export/SpeechSegments.h"
#include "support/AudioTools.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <vector>

using namespace lumivox;
namespace protocol = lumivox::speech_protocol;

TEST(SpeechProtocol, EveryPathAndReasonComesThroughWhole) {
    for (const QString& odd :
         {QString("/tmp/plain"), QString("/tmp/with space/and\ttab"), QString("/tmp/new\nline/-"),
          QString("/tmp/100%/Tolstoï"), QString("-")}) {
        SCOPED_TRACE(odd.toStdString());
        const protocol::Order order{{3, 70, -2}, 60, 15, odd + ".txt", odd, odd + ".marks"};
        const QByteArray line = protocol::OrderLine(order);
        ASSERT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);
        const auto back = protocol::ParseOrder(line.chopped(1));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->params.voiceIndex, 3);
        EXPECT_EQ(back->params.volume, 70);
        EXPECT_EQ(back->params.rate, -2);
        EXPECT_EQ(back->segmentSeconds, 60);
        EXPECT_EQ(back->tailSegmentSeconds, 15);
        EXPECT_EQ(back->textPath, order.textPath);
        EXPECT_EQ(back->wavBase, order.wavBase);
        EXPECT_EQ(back->marksPath, order.marksPath);

        const auto segment = protocol::ParseReport(protocol::SegmentLine(odd, 1234, 56).chopped(1));
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->kind, protocol::Report::Kind::Segment);
        EXPECT_EQ(segment->wavPath, odd);
        EXPECT_EQ(segment->samples, 1234);
        EXPECT_EQ(segment->spokenStart, 56);
        const auto failed = protocol::ParseReport(protocol::FailedLine(9, odd).chopped(1));
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->kind, protocol::Report::Kind::Failed);
        EXPECT_EQ(failed->reason, odd);
    }
    const protocol::Order noMarks{{-1, 100, 0}, 60, 0, "/t.txt", "/t", QString()};
    EXPECT_TRUE(protocol::ParseOrder(protocol::OrderLine(noMarks).chopped(1))->marksPath.isEmpty());
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("chunk 1 2 3"), QByteArray("chunk x 100 0 60 0 a b -"),
          QByteArray("chunk 1 100 0 0 0 a b -"), QByteArray("segment 1 2"), QByteArray("done many"),
          QByteArray("hello")}) {
        EXPECT_FALSE(protocol::ParseOrder(bad)) << bad.constData();
        EXPECT_FALSE(protocol::ParseReport(bad)) << bad.constData();
    }
}

namespace {

// Speech of a kind the cutting can see: sound (a square wave) and pauses, in samples.
std::vector<int16_t> speechOf(const std::vector<std::pair<bool, int>>& runs) {
    std::vector<int16_t> samples;
    for (const auto& [sound, length] : runs)
        for (int i = 0; i < length; ++i)
            samples.push_back(sound ? int16_t(i % 20 < 10 ? 8000 : -8000) : int16_t(i % 3 - 1));
    return samples;
}

struct Segment {
    QString path;
    qint64 samples, spokenStart;
};

} // namespace

// Segments are cut only in a pause of at least 0.2 s that begins once the segment has its
// length, leave out a little of that pause, keep every other sample in order, and come in
// blocks of any size alike.
TEST(SpeechSegments, CutInLongPausesOnlyAndKeepEverySpokenSample) {
    test::TestEnv env;
    const qint64 target = 10000;
    const std::vector<int16_t> speech = speechOf({{true, 12000},
                                                  {false, 2000},
                                                  {true, 3000},
                                                  {false, 6000},
                                                  {true, 15000},
                                                  {false, 5000},
                                                  {true, 500},
                                                  {false, 300}});
    for (const size_t block : {size_t(1), size_t(777), speech.size()}) {
        SCOPED_TRACE(block);
        const QString base = env.path(QString("cut%1").arg(block));
        std::vector<Segment> made;
        int roomAsked = 0;
        SpeechSegments segments(
            base, target, [&] { return ++roomAsked > 0; },
            [&](const QString& wav, qint64 samples, qint64 start) {
                made.push_back({wav, samples, start});
            });
        for (size_t at = 0; at < speech.size(); at += block)
            ASSERT_TRUE(segments.add(speech.data() + at, std::min(block, speech.size() - at)));
        ASSERT_TRUE(segments.finish());
        EXPECT_EQ(segments.received(), qint64(speech.size()));
        // The short pause after the first 12000 samples is kept; the 6000-sample one, the
        // first long pause after the length is reached, is cut; then the 5000-sample one.
        ASSERT_EQ(made.size(), 3u);
        EXPECT_EQ(roomAsked, 3);
        EXPECT_EQ(made[0].path, base + ".wav");
        EXPECT_EQ(made[1].path, base + "-2.wav");
        EXPECT_EQ(made[0].spokenStart, 0);
        const qint64 cut = SpeechSegments::kCutCompensation;
        EXPECT_EQ(made[0].samples, 17000 + (6000 - cut) / 2);
        EXPECT_EQ(made[1].spokenStart, made[0].samples + cut);
        qint64 kept = 0;
        for (const Segment& s : made) {
            EXPECT_EQ(test::WavSamples(s.path), s.samples);
            kept += s.samples;
            QFile::remove(s.path);
        }
        EXPECT_EQ(kept + 2 * cut, qint64(speech.size()));
        // Every sample of a segment is the speech's sample at its place.
        EXPECT_EQ(made[2].spokenStart + made[2].samples, qint64(speech.size()));
    }
}

TEST(SpeechSegments, NoRoomStopsTheChunkAndLeavesNoFile) {
    test::TestEnv env;
    const std::vector<int16_t> speech = speechOf({{true, 5000}});
    SpeechSegments segments(
        env.path("none"), 1000, [] { return false; },
        [](const QString&, qint64, qint64) { ADD_FAILURE() << "no segment may be made"; });
    EXPECT_FALSE(segments.add(speech.data(), speech.size()));
    EXPECT_FALSE(QFile::exists(env.path("none.wav")));
}

// One process speaks chunk after chunk; near the end of the run's last chunk its segments are
// short; an order it cannot read ends it with its reason.
TEST(SpeechProcessRun, SpeaksChunkAfterChunkAndShortensTheTail) {
    test::TestEnv env;
    QByteArray text;
    for (int i = 0; i < 60; ++i)
        text += "The river comes down from the hills and the town wakes slowly by its banks.\n";
    const QString chunk = env.writeFile("chunk.txt", text);
    SpeechProcess process;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(process.send(protocol::kRoomLine));
    const auto speak = [&](const QString& base, int tail) {
        std::vector<protocol::Report> segments;
        const protocol::Order order{{-1, 100, 0}, 20, tail, chunk, base, base + ".marks"};
        EXPECT_TRUE(process.send(protocol::OrderLine(order)));
        while (const auto line = process.readLine()) {
            const auto report = protocol::ParseReport(*line);
            if (!report) {
                ADD_FAILURE() << line->constData();
                break;
            }
            if (report->kind != protocol::Report::Kind::Segment) {
                EXPECT_EQ(report->kind, protocol::Report::Kind::Done);
                break;
            }
            EXPECT_EQ(test::WavSamples(report->wavPath), report->samples);
            segments.push_back(*report);
        }
        return segments;
    };
    const auto plain = speak(env.path("plain"), 0);
    const auto tailed = speak(env.path("tailed"), 5);
    ASSERT_GE(plain.size(), 5u);
    EXPECT_GT(tailed.size(), plain.size());
    const qint64 rate = 22050;
    for (size_t i = 0; i + 1 < plain.size(); ++i)
        EXPECT_GE(plain[i].samples, 20 * rate);
    // The first segments are as long as without the tail, the last ones about 5 s.
    EXPECT_EQ(tailed.front().samples, plain.front().samples);
    EXPECT_LT(tailed[tailed.size() - 2].samples, 10 * rate);
    EXPECT_TRUE(QFile::exists(env.path("tailed.marks")));

    EXPECT_TRUE(process.send("chunk nonsense\n"));
    EXPECT_FALSE(process.readLine());
    EXPECT_EQ(process.finish(), "bad order from the export");
}
