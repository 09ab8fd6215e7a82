// Voices the user installs: a command voice (an INI file) running Debian's espeak-ng program,
// a Piper voice spoken by a stand-in program that behaves as piper's command line does (no
// Piper model can be installed here), and voice files whose program is missing or fails.
#include "base/Failure.h"
#include "speech/Synthesizer.h"
#include "support/AudioTools.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace lumivox;
using namespace lumivox::speech;

namespace {

// Each test gives itself private data, system and program folders through UserVoices, puts voice
// files or a program there, and then reads the catalogue with VoiceCatalogue. Speech goes through
// Synthesize by way of renderedSamples. A voice is found by its description with catalogueIndex,
// because its position depends on what else is installed, and the catalogue is read again after
// each change to the folders. Failures from Synthesize arrive as Failure exceptions, which
// failureOf turns into their text. Exports run the built program through RunLumivox, and the test
// then checks its status, error text and output file.
const QByteArray kEspeakVoice = "[Voice]\n"
                                "Name=eSpeak NG command line\n"
                                "Language=en-us\n"
                                "LanguageName=English (America)\n"
                                "Program=espeak-ng\n"
                                "Arguments=-v en-us -s {wpm} --stdin --stdout\n"
                                "SampleRate=22050\n";

// Like piper: the model after --model, raw 16-bit samples on standard output at the rate of
// the model's .onnx.json, as long as the text on standard input asks (times --length_scale).
const QByteArray kPiperStandIn = R"(#!/usr/bin/python3
import json, math, struct, sys
args = sys.argv[1:]
model = args[args.index('--model') + 1]
if '--output_raw' not in args:
    sys.exit('piper stand-in: --output_raw is missing')
scale = float(args[args.index('--length_scale') + 1]) if '--length_scale' in args else 1.0
rate = json.load(open(model + '.json'))['audio']['sample_rate']
text = sys.stdin.read().strip()
count = int(len(text) * 0.05 * rate * scale)
tone = [int(8000 * math.sin(i * 2 * math.pi * 440 / rate)) for i in range(count)]
sys.stdout.buffer.write(struct.pack('<%dh' % count, *tone))
)";

const QByteArray kPiperSettings =
    R"({"audio": {"sample_rate": 16000}, "language": {"code": "en_US", "name_english": "English",
        "country_english": "United States"}})";

// Points the data folders and PATH of this process (and the programs it starts) at the test's.
struct UserVoices {
    test::TestEnv& env;
    // These are read when the object is built, before the constructor body changes them, so the
    // destructor can put them back.
    QByteArray oldData = qgetenv("XDG_DATA_HOME"), oldDirs = qgetenv("XDG_DATA_DIRS"),
               oldPath = qgetenv("PATH");
    explicit UserVoices(test::TestEnv& e) : env(e) {
        qputenv("XDG_DATA_HOME", env.makeFolder("data").toUtf8());
        qputenv("XDG_DATA_DIRS", env.makeFolder("system").toUtf8());
        // The test's bin folder comes first, so its programs are found before any others of the
        // same name. The old PATH stays after it, so espeak-ng, sh and printf still resolve.
        qputenv("PATH", env.makeFolder("bin").toUtf8() + ":" + oldPath);
    }
    // Puts the environment back so that later tests in the same process see the real voices.
    ~UserVoices() {
        qputenv("XDG_DATA_HOME", oldData);
        qputenv("XDG_DATA_DIRS", oldDirs);
        qputenv("PATH", oldPath);
    }
    // Voice files go under <folder>/lumivox/voices. The folder "data" lies under XDG_DATA_HOME and
    // "system" under XDG_DATA_DIRS, as set above.
    void add(const QString& name, const QByteArray& content, const char* folder = "data") {
        env.writeFile(QString(folder) + "/lumivox/voices/" + name, content);
    }
    void addProgram(const QString& name, const QByteArray& script) {
        const QString path = env.writeFile("bin/" + name, script);
        // The owner's execute bit is added so the script can be started as a program through its
        // #! line.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
};

// Returns the position of the first voice whose description matches exactly, or -1 if none does,
// reading a fresh catalogue on each call.
int catalogueIndex(const QString& description) {
    const QList<VoiceInfo> voices = VoiceCatalogue();
    for (qsizetype i = 0; i < voices.size(); ++i)
        if (voices[i].description == description)
            return int(i);
    return -1;
}

// Speaks the text at volume 100 and the given rate and counts the samples passed to the first
// callback, which always returns true. Each TextMark goes to the second callback and is kept only
// when marks is given.
qint64 renderedSamples(int voice, const QString& text, int rate, QList<TextMark>* marks = nullptr) {
    qint64 samples = 0;
    Synthesize(
        text, {voice, 100, rate},
        [&](const int16_t*, size_t n) {
            samples += qint64(n);
            return true;
        },
        [&](const TextMark& m) {
            if (marks)
                marks->append(m);
        });
    return samples;
}

// Renders at rate 0 and returns the description of the Failure thrown, or an empty string when the
// speech succeeds.
QString failureOf(int voice, const QString& text) {
    try {
        renderedSamples(voice, text, 0);
    } catch (const Failure& f) {
        return f.description();
    }
    return QString();
}

} // namespace

TEST(ProgramVoices, ACommandVoiceRunningEspeakNgIsListedLastSpeaksAndExports) {
    test::TestEnv env;
    UserVoices user(env);
    user.add("espeak-cli.ini", kEspeakVoice);
    const QList<VoiceInfo> voices = VoiceCatalogue();
    const int voice = catalogueIndex("eSpeak NG command line (English (America))");
    // User voices come after every built-in voice, so the only one installed here is last.
    ASSERT_EQ(voice, voices.size() - 1);
    EXPECT_EQ(voices[voice].engine, "command");
    EXPECT_EQ(voices[voice].language, "en-us");

    // Rate reaches the program; each sentence is marked where its sound begins.
    const QString text = "The quick brown fox jumps over the lazy dog. Then it runs far away.";
    QList<TextMark> marks;
    const qint64 normal = renderedSamples(voice, text, 0, &marks);
    EXPECT_GT(normal, 22050);
    ASSERT_EQ(marks.size(), 2);
    // 45 is where "Then" begins: the first sentence is 44 characters with its full stop, and the
    // space after it makes 45.
    EXPECT_EQ(marks[1].position, 45);
    // The second sentence starts more than one second (22050 samples) into the sound.
    EXPECT_GT(marks[1].sample, 22050);
    // Rate 10 must shorten the speech below 70% and rate -10 must lengthen it past 150%, which
    // shows that {wpm} in Arguments is filled from the rate.
    EXPECT_LT(renderedSamples(voice, text, 10), normal * 0.7);
    EXPECT_GT(renderedSamples(voice, text, -10), normal * 1.5);

    const QString in = env.writeFile("in/fox.txt", text.toUtf8());
    const QString out = env.makeFolder("out");
    const test::ProgramResult r =
        test::RunLumivox(env, {"--export", "--voice", QString::number(voice), "--rate", "0",
                               "--volume", "100", in, "--out", out});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    // The MP3's length in seconds must match the samples rendered at 22050 Hz to within half a
    // second.
    EXPECT_NEAR(test::ProbedDuration(out + "/fox.mp3"), double(normal) / 22050, 0.5);
}

TEST(ProgramVoices, APiperVoiceIsSpokenByThePiperProgramAtItsSampleRate) {
    test::TestEnv env;
    UserVoices user(env);
    user.add("en_US-test-medium.onnx", "not a real model");
    user.add("en_US-test-medium.onnx.json", kPiperSettings);
    // A model without its .onnx.json file is left out, as the check for "Piper lonely (lonely)"
    // below shows.
    user.add("lonely.onnx", "a model without its settings");
    // Without a piper program the voice is not listed.
    EXPECT_EQ(catalogueIndex("Piper en_US-test-medium (English (United States))"), -1);

    user.addProgram("piper", kPiperStandIn);
    // A command voice in the system folder makes it possible to see that Piper voices come before
    // command voices.
    user.add("espeak-cli.ini", kEspeakVoice, "system");
    const QList<VoiceInfo> voices = VoiceCatalogue();
    const int voice = catalogueIndex("Piper en_US-test-medium (English (United States))");
    ASSERT_GE(voice, 0);
    // Piper voices, then command voices, last of all.
    EXPECT_EQ(voice, voices.size() - 2);
    EXPECT_EQ(voices[voice].engine, "piper");
    EXPECT_EQ(voices[voice].language, "en-us");
    EXPECT_EQ(catalogueIndex("Piper lonely (lonely)"), -1);

    // 16000 Hz from the program, 22050 Hz out; a sentence at a time, each marked.
    const QString text = "Twenty characters... And then twenty more!";
    QList<TextMark> marks;
    const qint64 samples = renderedSamples(voice, text, 0, &marks);
    const double expected = (20 + 21) * 0.05 * 22050;
    EXPECT_NEAR(double(samples), expected, 0.02 * expected);
    ASSERT_EQ(marks.size(), 2);
    // 21 is where "And" begins, just after the first sentence and its space.
    EXPECT_EQ(marks[1].position, 21);
    EXPECT_NEAR(double(marks[1].sample), 20 * 0.05 * 22050, 200);
    // The rate is its length scale.
    EXPECT_GT(renderedSamples(voice, text, -10), samples * 2);
}

TEST(ProgramVoices, AMissingOrFailingProgramGivesOneClearReason) {
    test::TestEnv env;
    UserVoices user(env);
    user.add("a-missing.ini", "[Voice]\nName=Missing\nLanguage=en\nProgram=no-such-speaker\n");
    user.add("b-failing.ini", "[Voice]\nName=Failing\nLanguage=en\nProgram=sh\n"
                              "Arguments=-c \"echo the model is damaged >&2; exit 3\"\n");
    user.add("c-noise.ini", "[Voice]\nName=Noise\nLanguage=en\nProgram=printf\n"
                            "Arguments=RIFF1234WAVEjunk\n");
    struct Case {
        const char* voice;
        const char* reason;
    };
    // Each reason begins with the voice's Name, followed by a colon and one phrase.
    const Case cases[] = {
        {"Missing (en)", "Missing: the program \"no-such-speaker\" is not installed"},
        {"Failing (en)", "Failing: the program failed (exit code 3): the model is damaged"},
        {"Noise (en)", "Noise: its output is not sound"},
    };
    for (const Case& c : cases) {
        const int voice = catalogueIndex(c.voice);
        ASSERT_GE(voice, 0) << c.voice;
        EXPECT_EQ(failureOf(voice, "Hello there."), c.reason);
    }
    // The export says it once for the file.
    const QString in = env.writeFile("in/hello.txt", "Hello there. Goodbye.");
    const QString out = env.makeFolder("out");
    const test::ProgramResult r =
        test::RunLumivox(env, {"--export", "--voice",
                               QString::number(catalogueIndex("Failing (en)")), in, "--out", out});
    EXPECT_EQ(r.status, 1);
    // The message appears only once, although the file holds two sentences.
    EXPECT_EQ(r.err.count("the model is damaged"), 1) << r.err.constData();
    // No MP3 file is left behind when the speech fails.
    EXPECT_FALSE(QFile::exists(out + "/hello.mp3"));
}
