/*
 * These tests run the built lumivox program as a separate process and check its exit status,
 * standard output and error text. runProgram points XDG_CONFIG_HOME at the test's config folder,
 * so saved settings come only from the test, and it can point PULSE_SERVER at a socket that does
 * not exist to remove sound. Bad arguments exit with 2 and failures while working exit with 1,
 * with one line on standard error in both cases. wavSamples measures the wave files the program
 * writes.
 */
#include "speech/Synthesizer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

using namespace lumivox;

namespace {

struct ProgramRun {
    int status = -1;
    QString out, err;
};

// Runs the built program with a private settings folder (and, for audio, the test's sound
// server, or none).
ProgramRun runProgram(const test::TestEnv& env, const QStringList& args, bool withSound = true) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("XDG_CONFIG_HOME", env.path("config"));
    if (!withSound)
        e.insert("PULSE_SERVER", "unix:" + env.path("no-such-socket"));
    p.setProcessEnvironment(e);
    p.start(test::BuildFolder() + "/lumivox", args);
    // Allows up to 120 seconds for the program to finish.
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Counts the 16-bit samples after the first 44 bytes. It returns -1 when the file cannot be
// opened, is shorter than 44 bytes or does not begin with RIFF. When silent is given, it is set to
// whether every sample is zero.
qint64 wavSamples(const QString& path, bool* silent = nullptr) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray b = f.readAll();
    if (b.size() < 44 || !b.startsWith("RIFF"))
        return -1;
    if (silent) {
        *silent = true;
        const auto* s = reinterpret_cast<const qint16*>(b.constData() + 44);
        for (qsizetype i = 0; i < (b.size() - 44) / 2; ++i)
            *silent = *silent && s[i] == 0;
    }
    return (b.size() - 44) / 2;
}

} // namespace

TEST(CommandLine, BadArgumentsExitWithTwoAndOneLine) {
    test::TestEnv env;
    // The number of voices bounds --voice, so the expected message is built from it.
    const int voices = int(speech::VoiceCatalogue().size());
    struct Case {
        QStringList args;
        QString message;
    };
    // For a negative voice the message names the largest int as the upper bound, not the catalogue
    // size.
    const Case cases[] = {
        {{"--bogus"}, "lumivox: unknown option --bogus (see --help)\n"},
        {{"--read-text", "hi", "--speed", "3"}, "lumivox: unknown option --speed (see --help)\n"},
        {{"--read-text"}, "lumivox: --read-text needs a text (see --help)\n"},
        {{"--read-file"}, "lumivox: --read-file needs a file (see --help)\n"},
        {{"--read-text", "hi", "--voice"}, "lumivox: --voice needs a value (see --help)\n"},
        {{"--read-text", "hi", "--voice", QString::number(voices)},
         QString("lumivox: --voice must be from 0 to %1, not %2 (see --help)\n")
             .arg(voices - 1)
             .arg(voices)},
        {{"--read-text", "hi", "--voice", "-1"},
         QString("lumivox: --voice must be from 0 to 2147483647, not -1 (see --help)\n")},
        {{"--read-text", "hi", "--volume", "101"},
         "lumivox: --volume must be from 0 to 100, not 101 (see --help)\n"},
        {{"--read-text", "hi", "--volume", "loud"},
         "lumivox: --volume needs a whole number, not \"loud\" (see --help)\n"},
        {{"--read-file", "x.txt", "--rate", "-11"},
         "lumivox: --rate must be from -10 to 10, not -11 (see --help)\n"},
        {{"--read-text", "hi", "--rate", "2.5"},
         "lumivox: --rate needs a whole number, not \"2.5\" (see --help)\n"},
        {{"--list-voices", "extra"}, "lumivox: unexpected argument extra (see --help)\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = runProgram(env, c.args);
        EXPECT_EQ(r.status, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.message) << c.args.join(' ').toStdString();
        // Nothing goes to standard output on a usage error.
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(CommandLine, FailuresExitWithOneAndOneLine) {
    test::TestEnv env;
    ProgramRun r = runProgram(env, {"--read-file", env.path("missing.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumivox: cannot read " + env.path("missing.txt") + ": File not found\n");

    // Without a sound server, reading aloud fails with a message that says which servers to start.
    r = runProgram(env, {"--read-text", "Hello."}, false);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumivox: No audio output device was found, so the speech cannot be "
                     "played. Start a sound server (PulseAudio or PipeWire) and try again.\n");

    // A wave file in a folder that does not exist fails. Only the shape of the message is checked:
    // one line beginning with the program's name.
    r = runProgram(env, {"--read-text", "Hello.", "--wav", env.path("no/such/folder/x.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.count('\n'), 1);
    EXPECT_TRUE(r.err.startsWith("lumivox: "));
}

TEST(CommandLine, ListsVoicesAndHelps) {
    test::TestEnv env;
    const auto voices = speech::VoiceCatalogue();
    ProgramRun r = runProgram(env, {"--list-voices"});
    EXPECT_EQ(r.status, 0);
    // Each line is the voice's index, a tab and its description, in catalogue order.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), voices.size());
    for (int i = 0; i < voices.size(); ++i)
        EXPECT_EQ(lines[i], QString::number(i) + '\t' + voices[i].description);

    r = runProgram(env, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word :
         {"--list-voices", "--read-file", "--read-text", "--wav", "--voice", "--volume", "--rate"})
        EXPECT_TRUE(r.out.contains(word)) << word;
}

TEST(CommandLine, ReadsIntoWaveFilesWithTheSavedSettingsAsDefaults) {
    test::TestEnv env;
    const QString in = env.writeFile("in.txt", "The quick brown fox jumps over the lazy dog.");
    ProgramRun r =
        runProgram(env, {"--read-file", in, "--wav", env.path("a.wav"), "--volume", "100"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty());
    const qint64 savedRate = wavSamples(env.path("a.wav")); // the default rate -3
    EXPECT_GT(savedRate, 22050);

    // Saved volume 0 and rate 10 are the defaults now.
    env.writeFile("config/Veltrano.ini", "[Lumivox]\nVolume%20Level=0\nSpeech%20Rate=10\n");
    r = runProgram(env, {"--read-file", in, "--wav", env.path("b.wav")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    bool silent = false;
    const qint64 fast = wavSamples(env.path("b.wav"), &silent);
    // Saved volume 0 gives samples that are all zero.
    EXPECT_TRUE(silent);
    // Rate 10 must make the file at least a third shorter than the default rate does.
    EXPECT_LT(fast * 3 / 2, savedRate);

    // Without --wav the text is played through the sound server.
    r = runProgram(env, {"--read-text", "Hello there.", "--volume", "100"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
}
