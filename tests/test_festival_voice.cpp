// The engines without marks of their own (Festival run as a program, Flite in the process):
// Festival's installed voices in the catalogue after the other engines', reading aloud on a
// sound server, rate and volume, a sentence timeline that chapters and subtitles follow in an
// exported MP3; and engines that fail or are missing leave the others usable.
#include "speech/Synthesizer.h"
#include "support/AudioTools.h"
#include "support/DocumentFixtures.h"
#include "support/Mp3Probe.h"
#include "support/PrivateSoundServer.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

using namespace lumivox;
using namespace lumivox::speech;

namespace {

constexpr int kRate = 22050;
const char* const kSlt = "Festival cmu_us_slt_arctic_hts (English (America))";
const char* const kKal = "Festival kal_diphone (English)";

int catalogueIndex(const QString& description) {
    const QList<VoiceInfo> voices = VoiceCatalogue();
    for (qsizetype i = 0; i < voices.size(); ++i)
        if (voices[i].description == description)
            return int(i);
    return -1;
}

// The environment of this process with one variable changed.
QProcessEnvironment with(const QString& name, const QString& value) {
    QProcessEnvironment e;
    e.insert(name, value);
    return e;
}

} // namespace

TEST(FestivalVoices, ListedAfterTheOtherEnginesWithTheirLanguage) {
    const QList<VoiceInfo> voices = VoiceCatalogue();
    const int slt = catalogueIndex(kSlt), kal = catalogueIndex(kKal);
    ASSERT_GE(slt, 0);
    ASSERT_GE(kal, 0);
    EXPECT_EQ(voices[slt].engine, "festival");
    EXPECT_EQ(voices[slt].language, "en-us");
    EXPECT_EQ(voices[kal].language, "en");
    // Stored indexes keep their voice: Festival comes after every eSpeak NG and Flite voice.
    for (qsizetype i = 1; i < voices.size(); ++i)
        if (voices[i].engine == "espeak-ng" || voices[i].engine == "flite") {
            EXPECT_LT(i, kal) << voices[i].description.toStdString();
            EXPECT_LT(i, slt) << voices[i].description.toStdString();
        }

    test::TestEnv env;
    const test::ProgramResult list = test::RunLumivox(env, {"--list-voices"});
    ASSERT_EQ(list.status, 0) << list.err.constData();
    EXPECT_TRUE(list.out.contains(QByteArray::number(slt) + "\t" + kSlt + "\n"));
    EXPECT_TRUE(list.err.isEmpty()) << list.err.constData();
}

// Each step of the rate is a speed a listener hears, on the HTS voice (its engine's speed) and
// on the diphone voice (Festival's Duration_Stretch); the volume is a gain as for the others.
TEST(FestivalVoices, EveryRateStepChangesTheLengthAndVolumeIsAGain) {
    test::TestEnv env;
    const QString text = "The quick brown fox jumps over the lazy dog.";
    struct Case {
        const char* voice;
        QList<int> rates;
    };
    const Case cases[] = {
        {kSlt, {-10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {kKal, {-10, 0, 10}},
    };
    for (const Case& c : cases) {
        const int voice = catalogueIndex(c.voice);
        ASSERT_GE(voice, 0) << c.voice;
        qint64 previous = 0;
        for (const int rate : c.rates) {
            const QString wav = env.path(QString("rate%1.wav").arg(rate));
            RenderToWavFile(text, wav, {voice, 100, rate});
            const test::WavInfo info = test::ReadWav(wav);
            EXPECT_EQ(info.rate, kRate);
            EXPECT_EQ(info.channels, 1);
            EXPECT_FALSE(info.silent);
            if (previous > 0) {
                // The duration grows as the rate falls: each step faster is shorter.
                EXPECT_LT(info.samples, previous * 0.98) << c.voice << " at rate " << rate;
            }
            previous = info.samples;
        }
    }
    const int voice = catalogueIndex(kSlt);
    RenderToWavFile(text, env.path("quiet.wav"), {voice, 0, 0});
    EXPECT_TRUE(test::ReadWav(env.path("quiet.wav")).silent);
}

// Engines without marks speak a sentence at a time: each sentence's first sound is a mark,
// so that the highlight, chapters and subtitles follow them.
TEST(FestivalVoices, SentenceEnginesMarkEverySentenceWhereItsSoundBegins) {
    const QString text = "First comes one sentence.  A second follows it! And is there a third?";
    const QList<qsizetype> starts{0, 27, 48};
    for (const char* description : {kSlt, "Flite English (America) slt"}) {
        const int voice = catalogueIndex(description);
        ASSERT_GE(voice, 0) << description;
        QList<TextMark> marks;
        qint64 samples = 0;
        Synthesize(
            text, {voice, 100, 0},
            [&](const int16_t*, size_t n) {
                samples += qint64(n);
                return true;
            },
            [&](const TextMark& m) { marks.append(m); });
        ASSERT_EQ(marks.size(), starts.size()) << description;
        for (qsizetype i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].kind, TextMark::Sentence);
            EXPECT_EQ(marks[i].position, starts[i]) << description;
            if (i > 0) {
                // A sentence lasts at least half a second.
                EXPECT_GT(marks[i].sample, marks[i - 1].sample + kRate / 2) << description;
            }
        }
        // Each mark is where the sentence's sound begins, after the engine's short lead-in.
        EXPECT_LT(marks[0].sample, kRate / 2);
        EXPECT_GT(samples, marks.back().sample + kRate / 2);
    }
}

TEST(FestivalVoices, ReadsAloudOnTheSoundServer) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    test::TestEnv env;
    const int voice = catalogueIndex(kSlt);
    ASSERT_GE(voice, 0);
    const test::ProgramResult r = test::RunLumivox(
        env, {"--read-text", "Hello there. This is Festival.", "--voice", QString::number(voice)});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
}

// An EPUB of three chapters exported with each sentence engine: chapters at the places where
// sound starts after each heading's pause, and subtitle lines where speech starts again.
TEST(FestivalVoices, ExportedMp3HasChaptersAndSubtitlesInSync) {
    const fixtures::Section sections[] = {
        {"The Harbour",
         {"The morning was grey and the harbour lay quiet under the fog.",
          "Nobody walked on the pier. The boats waited."}},
        {"The Wind", {"By noon the wind had turned.", "The boats went out one after another."}},
        {"The Lamps", {"At night the lamps were lit along the shore.", "Everyone came home."}},
    };
    for (const char* description : {kSlt, "Flite English (America) slt"}) {
        SCOPED_TRACE(description);
        test::TestEnv env;
        const QString epub = env.path("shelf/harbour.epub");
        QDir().mkpath(env.path("shelf"));
        fixtures::WriteEpub(epub, {sections[0], sections[1], sections[2]});
        const QString out = env.makeFolder("out");
        const int voice = catalogueIndex(description);
        ASSERT_GE(voice, 0);
        const test::ProgramResult r = test::RunLumivox(
            env, {"--export", "--rate", "0", "--volume", "100", "--voice", QString::number(voice),
                  epub, "--out", out, "--subtitles", "lrc"});
        ASSERT_EQ(r.status, 0) << r.err.constData();
        const QString mp3 = out + "/harbour.mp3";
        const QJsonArray chapters = test::ProbeMp3(mp3)["chapters"].toArray();
        ASSERT_EQ(chapters.size(), 3);
        const QList<qint16> audio = test::DecodedAudio(mp3);
        ASSERT_FALSE(audio.isEmpty());
        const QList<qint64> onsets = test::SoundOnsets(audio, kRate, 150);
        // The first chapter starts with the file; the others where their heading is heard.
        EXPECT_EQ(chapters[0].toObject()["start_time"].toString().toDouble(), 0);
        for (int i = 1; i < 3; ++i) {
            const double ms = chapters[i].toObject()["start_time"].toString().toDouble() * 1000;
            EXPECT_NEAR(test::NearestOnsetMs(onsets, kRate, ms), ms, 60) << i;
        }
        QFile lrc(out + "/harbour.lrc");
        ASSERT_TRUE(lrc.open(QIODevice::ReadOnly));
        const QString lrcText = QString::fromUtf8(lrc.readAll());
        const QRegularExpression line(QStringLiteral(R"(^\[(\d+):(\d\d)\.(\d\d)\](.+)$)"),
                                      QRegularExpression::MultilineOption);
        int lines = 0;
        double previous = -1;
        for (auto it = line.globalMatch(lrcText); it.hasNext(); ++lines) {
            const QRegularExpressionMatch m = it.next();
            const double ms = m.captured(1).toInt() * 60000.0 + m.captured(2).toInt() * 1000.0 +
                              m.captured(3).toInt() * 10.0;
            EXPECT_GT(ms, previous) << m.captured(4).toStdString();
            previous = ms;
            // Each line starts where the sound of its sentence starts.
            EXPECT_NEAR(test::NearestOnsetMs(onsets, kRate, ms), ms, 100)
                << m.captured(4).toStdString();
        }
        EXPECT_GE(lines, 7) << lrcText.toStdString();
    }
}

// A broken eSpeak NG data folder leaves the Flite and Festival voices, and is named once in
// the program's words; a missing Festival lists no Festival voices and says nothing.
TEST(EngineIndependence, AFailingOrMissingEngineLeavesTheOthersVoices) {
    test::TestEnv env;
    const QString empty = env.makeFolder("no-espeak-data");
    const test::ProgramResult broken =
        test::RunProgram(env, test::BuildFolder() + "/lumivox", {"--list-voices"}, {},
                         with("ESPEAK_DATA_PATH", empty));
    ASSERT_EQ(broken.status, 0) << broken.err.constData();
    EXPECT_FALSE(broken.out.contains("eSpeak NG"));
    EXPECT_TRUE(broken.out.contains("\tFlite English (America) slt\n"));
    EXPECT_TRUE(broken.out.contains(QByteArray("\t") + kSlt + "\n"));
    EXPECT_EQ(broken.err, "lumivox: eSpeak NG voices are not available: its language data could "
                          "not be read (check the espeak-ng-data package or ESPEAK_DATA_PATH)\n");
    // It still exports with a voice of another engine.
    const QString in = env.writeFile("in/hello.txt", "Hello there. Goodbye.");
    const QString out = env.makeFolder("out");
    const test::ProgramResult exported = test::RunProgram(
        env, test::BuildFolder() + "/lumivox", {"--export", "--voice", "0", in, "--out", out}, {},
        with("ESPEAK_DATA_PATH", empty));
    EXPECT_EQ(exported.status, 0) << exported.err.constData();
    EXPECT_GT(test::ProbedDuration(out + "/hello.mp3"), 0.5);

    // No festival program on PATH: the other voices, no Festival voice, no message.
    const QString bin = env.makeFolder("bin");
    const test::ProgramResult missing = test::RunProgram(env, test::BuildFolder() + "/lumivox",
                                                         {"--list-voices"}, {}, with("PATH", bin));
    ASSERT_EQ(missing.status, 0) << missing.err.constData();
    EXPECT_FALSE(missing.out.contains("Festival"));
    EXPECT_TRUE(missing.out.contains("\teSpeak NG English (America)\n"));
    EXPECT_TRUE(missing.err.isEmpty()) << missing.err.constData();
}
