#include "base/PathHelpers.h"
#include "cli/CommandLine.h"
#include "support/AudioTools.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>

using namespace lumivox;

namespace {

// What a case expects of one run of the program.
enum class Effect {
    None,      // nothing made
    Wav,       // speech in the WAV file W
    Mp3,       // out/a.mp3 made (and -dash.mp3 for the file named "-dash.txt")
    DashMp3,   // out/-dash.mp3 made
    Version,   // "lumivox 0.1" on stdout
    HelpAll,   // every mode's help on stdout
    HelpExport // the export's help only
};

struct Case {
    QStringList args; // W, A, D (the file "-dash.txt"), L (a list naming A), O (a folder)
    int status;
    Effect effect;
    QByteArray input = {};
};

QStringList expand(const QStringList& args, const QMap<QString, QString>& names) {
    QStringList out;
    for (QString a : args) {
        for (auto it = names.begin(); it != names.end(); ++it)
            a.replace("{" + it.key() + "}", it.value());
        out << a;
    }
    return out;
}

} // namespace

// Options before or after the mode, "--opt value" and "--opt=value", "--" before a file whose
// name starts with a dash, and what each wrong form ends with.
TEST(CommandLineForms, OrdersAndFormsGiveTheirStatusAndEffect) {
    const Case cases[] = {
        // Reading into a WAV file, the mode first, last, in the middle, with "=".
        {{"--read-text", "Hi there.", "--wav", "{W}", "--volume", "50"}, 0, Effect::Wav},
        {{"--wav", "{W}", "--read-text", "Hi there."}, 0, Effect::Wav},
        {{"--wav={W}", "--read-text=Hi there.", "--rate=5"}, 0, Effect::Wav},
        {{"--rate", "-5", "--read-file", "{A}", "--wav", "{W}"}, 0, Effect::Wav},
        // Exporting, the mode anywhere, files before and after the options.
        {{"--export", "{A}", "--out", "{O}"}, 0, Effect::Mp3},
        {{"--out", "{O}", "{A}", "--export"}, 0, Effect::Mp3},
        {{"{A}", "--export", "--out={O}", "--jobs", "1", "--rate=-2"}, 0, Effect::Mp3},
        {{"--export", "--list", "{L}", "--out", "{O}"}, 0, Effect::Mp3},
        {{"--export", "{A}", "--out", "{O}", "--id3=2.4"}, 0, Effect::Mp3},
        {{"--export", "--list=-", "--out", "{O}"}, 0, Effect::Mp3, "{A}\n"},
        {{"--out={O}", "--export", "--", "{D}"}, 0, Effect::DashMp3},
        // Version and help, per mode, before or after it.
        {{"--version"}, 0, Effect::Version},
        {{"--export", "--version"}, 0, Effect::Version},
        {{"--help"}, 0, Effect::HelpAll},
        {{"-h"}, 0, Effect::HelpAll},
        {{"--export", "--help"}, 0, Effect::HelpExport},
        {{"--help", "--export", "{A}"}, 0, Effect::HelpExport},
        // Wrong forms: status 2, nothing made.
        {{"--export", "{D}", "--out", "{O}"}, 2, Effect::None}, // -dash.txt is read as options
        {{"--export", "{A}", "--out", "{O}", "--jobs", "0"}, 2, Effect::None},
        {{"--export", "{A}", "--out", "{O}", "--jobs=many"}, 2, Effect::None},
        {{"--export", "{A}", "--out", "{O}", "--shard", "0/2"}, 2, Effect::None},
        {{"--export", "{A}", "--out", "{O}", "--voice", "500"}, 2, Effect::None}, // not installed
        {{"--export", "{A}", "--out", "{O}", "--shard", "3/2"}, 2, Effect::None},
        {{"--export", "{A}", "--out", "{O}", "--shard", "half"}, 2, Effect::None},
        {{"--export", "{A}", "--out", "{O}", "--shard"}, 2, Effect::None},
        {{"--export", "--out", "{O}", "--list", "/dev/null"}, 2, Effect::None}, // not a file
        {{"--export", "--out", "{O}", "--list", "{O}/missing.list"}, 2, Effect::None},
        {{"--export=yes", "{A}", "--out", "{O}"}, 2, Effect::None},
        {{"--export", "{A}", "--out", "{O}", "--wav", "{W}"}, 2, Effect::None},
        {{"--read-text", "Hi.", "--wav", "{W}", "--out", "{O}"}, 2, Effect::None},
        {{"--read-text", "Hi.", "--wav", "{W}", "extra"}, 2, Effect::None},
        {{"--skip-existing", "{A}"}, 2, Effect::None}, // an export option without --export
        {{"--read-text", "Hi.", "--subtitles", "lrc"}, 2, Effect::None},
        {{"--export", "{A}", "--out", "{O}", "--subtitles", "vtt"}, 2, Effect::None},
        {{"--export", "{A}", "--out", "{O}", "--id3", "2.2"}, 2, Effect::None},
        {{"--read-text", "--help"}, 2, Effect::None}, // not spoken as the word "--help"
        {{"--read-text", "-x", "--wav", "{W}"}, 2, Effect::None},
        {{"--read-text=-5 degrees", "--wav", "{W}"}, 0, Effect::Wav},
        {{"--read-file", "-", "--wav", "{W}"}, 0, Effect::Wav, "Read from standard input."},
        {{"--export", "{A}", "--book", "{O}/b.mp3", "--shard", "1/2"}, 2, Effect::None},
        {{"--read-text", "Hi.", "--wav", "{W}", "--id3", "2.4"}, 2, Effect::None},
        {{"--export", "{A}", "--book", "{O}/b.mp3", "--skip-existing"}, 2, Effect::None},
        {{"--list-voices", "--export", "{A}"}, 2, Effect::None},
        {{"--export", "{A}", "--out", "{O}", "--volume"}, 2, Effect::None},
    };
    for (const Case& c : cases) {
        test::TestEnv env;
        const QMap<QString, QString> names = {
            {"W", env.path("speech.wav")},
            {"A", env.writeFile("in/a.txt", "A short text to speak.")},
            {"D", QFileInfo(env.writeFile("in/-dash.txt", "A file with a dash.")).fileName()},
            {"L", env.writeFile("in/books.list", env.path("in/a.txt").toUtf8() + "\n")},
            {"O", env.makeFolder("out")},
        };
        QDir::setCurrent(env.path("in")); // where the relative name "-dash.txt" is
        const QStringList args = expand(c.args, names);
        const QString input = expand({QString::fromUtf8(c.input)}, names).first();
        const test::ProgramResult r = test::RunLumivox(env, args, input.toUtf8());
        const std::string what = args.join(' ').toStdString();
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err.constData();
        const bool wav = FileExists(names["W"]);
        const QStringList mp3s = QDir(names["O"]).entryList({"*.mp3"}, QDir::Files);
        switch (c.effect) {
        case Effect::None:
            EXPECT_FALSE(wav) << what;
            EXPECT_TRUE(mp3s.isEmpty()) << what;
            EXPECT_TRUE(r.err.startsWith("lumivox: ") && r.err.endsWith(" (see --help)\n") &&
                        r.err.count('\n') == 1)
                << what << ": " << r.err.constData();
            break;
        case Effect::Wav:
            EXPECT_GT(test::WavSamples(names["W"]), 2205) << what;
            break;
        case Effect::Mp3:
            EXPECT_EQ(mp3s, QStringList{"a.mp3"}) << what;
            EXPECT_GT(test::ProbedDuration(names["O"] + "/a.mp3"), 0.5) << what;
            break;
        case Effect::DashMp3:
            EXPECT_EQ(mp3s, QStringList{"-dash.mp3"}) << what;
            break;
        case Effect::Version:
            EXPECT_EQ(r.out, "lumivox " LUMIVOX_VERSION "\n") << what;
            break;
        case Effect::HelpAll:
        case Effect::HelpExport:
            for (const char* word : {"--export", "--list", "--shard", "--skip-existing", "--jobs",
                                     "--book", "--subtitles", "--id3"})
                EXPECT_TRUE(r.out.contains(word)) << what << ": " << word;
            EXPECT_EQ(r.out.contains("--read-text"), c.effect == Effect::HelpAll) << what;
            EXPECT_EQ(r.out.contains("--version"), c.effect == Effect::HelpAll) << what;
            break;
        }
        if (c.effect != Effect::None && c.effect != Effect::Wav) {
            EXPECT_FALSE(wav) << what;
        }
    }
}

// Without a mode the window starts with the named files in its list, as absolute paths; "--"
// lets a name start with a dash.
TEST(CommandLineForms, FilesWithoutAModeGoToTheWindow) {
    test::TestEnv env;
    QDir::setCurrent(env.makeFolder("here"));
    QByteArray program = "lumivox", a = "a.txt", dashes = "--", dashed = "-b.txt",
               absolute = "/srv/c.txt";
    char* argv[] = {program.data(), a.data(), dashes.data(), dashed.data(), absolute.data()};
    QStringList files;
    EXPECT_EQ(RunCommandLine(5, argv, files), std::nullopt);
    EXPECT_EQ(files, (QStringList{env.path("here/a.txt"), env.path("here/-b.txt"), "/srv/c.txt"}));

    files.clear();
    char* none[] = {program.data()};
    EXPECT_EQ(RunCommandLine(1, none, files), std::nullopt);
    EXPECT_TRUE(files.isEmpty());
}

// What a mode writes on standard output must arrive: to /dev/full it fails with 1 and one
// "write error" line, never 0 with nothing written.
TEST(CommandLineForms, AWriteErrorOnStandardOutputFails) {
    test::TestEnv env;
    for (const QStringList& args :
         {QStringList{"--list-voices"}, QStringList{"--help"}, QStringList{"--version"}}) {
        QProcess p;
        p.setStandardOutputFile("/dev/full");
        ASSERT_TRUE(test::StartProgram(p, env, test::BuildFolder() + "/lumivox", args));
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 1) << args.join(' ').toStdString();
        EXPECT_EQ(p.readAllStandardError(), "lumivox: write error: No space left on device\n")
            << args.join(' ').toStdString();
    }
}

// Modes that play no sound never start the sound server's client: nothing is made under HOME
// or the configuration folder, and nothing of the sound server's is printed.
TEST(CommandLineForms, ModesWithoutSoundLeaveNoSoundClientTrace) {
    test::TestEnv env;
    const QString text = env.writeFile("in/a.txt", "A short text.");
    const QString home = env.makeFolder("home");
    QProcessEnvironment extra;
    extra.insert("HOME", home);
    for (const QStringList& args :
         {QStringList{"--list-voices"},
          QStringList{"--read-text", "Hello.", "--wav", env.path("a.wav")},
          QStringList{"--export", text, "--out", env.makeFolder("out")}}) {
        const test::ProgramResult r =
            test::RunProgram(env, test::BuildFolder() + "/lumivox", args, {}, extra);
        EXPECT_EQ(r.status, 0) << args.join(' ').toStdString() << "\n" << r.err.constData();
        for (const QByteArray& line : r.err.split('\n'))
            EXPECT_TRUE(line.isEmpty() || line.startsWith("saved\t")) << line.constData();
        EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList())
            << args.join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(env.path("config/pulse"))) << args.join(' ').toStdString();
    }
}

// "-" is standard input for --read-file and standard output for --wav: a WAV stream whose
// sizes say "until the end", which ffprobe decodes.
TEST(CommandLineForms, DashIsStandardInputAndOutput) {
    test::TestEnv env;
    for (const QStringList& args : {QStringList{"--read-text", "Hello there.", "--wav", "-"},
                                    QStringList{"--read-file", "-", "--wav", "-"}}) {
        const test::ProgramResult r =
            test::RunLumivox(env, args, "Hello there, from standard input.");
        EXPECT_EQ(r.status, 0) << r.err.constData();
        EXPECT_TRUE(r.out.startsWith("RIFF\xFF\xFF\xFF\xFFWAVEfmt "))
            << args.join(' ').toStdString();
        EXPECT_GT(r.out.size(), 44 + 22050) << args.join(' ').toStdString(); // half a second
        const QString wav = env.writeFile("stdout.wav", r.out);
        EXPECT_NEAR(test::ProbedDuration(wav), (r.out.size() - 44) / 44100.0, 0.05);
    }
}
