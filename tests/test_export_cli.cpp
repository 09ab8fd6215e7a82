/*
 * Runs the built program with --export as a child process and checks its exit codes, the files it
 * makes and the lines it writes to standard error. Each test gets a fresh TestEnv, and start()
 * points the child's configuration home and temporary folder into it, so the checks for leftover
 * work folders look only at this run's temporary folder. run() starts one process and waits for
 * it. Tests that need two exports at once, or must feed standard input, call start() themselves
 * and own the process it returns.
 */
#include "base/PathHelpers.h"
#include "support/AudioTools.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

using namespace lumivox;

namespace {

struct ExportCommand : ::testing::Test {
    test::TestEnv env;

    // The caller owns the returned process, which is started but not waited for, so two can run
    // side by side.
    QProcess* start(const QStringList& args) {
        auto* p = new QProcess;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // A fresh configuration folder keeps any settings already in the user's configuration home
        // out of the run.
        e.insert("XDG_CONFIG_HOME", env.makeFolder("config"));
        // The export's temporary work goes here, where the tests later look for leftovers.
        e.insert("TEMP", env.tempFolder());
        p->setProcessEnvironment(e);
        p->start(test::BuildFolder() + "/lumivox", QStringList{"--export"} + args);
        return p;
    }
    test::ToolRun run(const QStringList& args) {
        std::unique_ptr<QProcess> p(start(args));
        // A timeout of -1 waits with no limit, so an export that never ends also hangs the test.
        p->waitForFinished(-1);
        return {p->exitCode(), p->readAllStandardOutput(), p->readAllStandardError()};
    }
};

} // namespace

TEST_F(ExportCommand, SavesEveryFileAndSaysSoPerLine) {
    const QString a = env.writeFile("in/a.txt", "First file.");
    const QString b = env.writeFile("in/b.txt", "Second file.");
    const QString out = env.makeFolder("out");
    const test::ToolRun r = run({a, b, "--out", out, "--rate", "0", "--volume", "80"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // Each saved file gets its own line on standard error: "saved", a tab, the MP3 path and a
    // newline.
    EXPECT_TRUE(r.err.contains("saved\t" + QFile::encodeName(out) + "/a.mp3\n"));
    EXPECT_TRUE(r.err.contains("saved\t" + QFile::encodeName(out) + "/b.mp3\n"));
    EXPECT_EQ(test::ProbedStream(out + "/a.mp3"), "22050 Hz, 1 channel(s)");
    // No export work folder may remain in the temporary folder once the run has ended.
    EXPECT_TRUE(QDir(env.tempFolder()).entryList({"lumivox-export-*"}, QDir::AllEntries).isEmpty());
}

TEST_F(ExportCommand, NamesFilesNotSavedAndEndsWithOne) {
    const QString a = env.writeFile("in/a.txt", "First file.");
    const QString missing = env.path("in/missing.txt");
    // One readable file and one missing file: the missing one fails on its own, and the other is
    // still made beside its source.
    const test::ToolRun r = run({a, missing, "--beside-source", "--rate", "5"});
    // Exit code 1 marks a run in which some files were not saved.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("not saved\t" + QFile::encodeName(missing) + "\tFile not found\n"));
    EXPECT_TRUE(FileExists(env.path("in/a.mp3")));
}

TEST_F(ExportCommand, BadArgumentsEndWithTwo) {
    const QString a = env.writeFile("in/a.txt", "Text.");
    // Rows: no arguments, a rate of 11, --volume with no value, an unknown voice, an unknown
    // option, an output folder together with --beside-source, an output folder that does not
    // exist, and standard input named twice.
    const QList<QStringList> table = {
        {},
        {a, "--rate", "11"},
        {a, "--volume"},
        {a, "--voice", "x"},
        {a, "--bogus"},
        {a, "--out", env.path("in"), "--beside-source"},
        {a, "--out", env.path("no-such-folder")},
        {"-", a, "-", "--out", env.path("in")}, // standard input is read once
    };
    // Each row gets its own run, and a failing check names that row's arguments.
    for (const QStringList& args : table)
        EXPECT_EQ(run(args).exitCode, 2) << args.join(' ').toStdString();
    // No row may leave an MP3 behind, not even the rows that name a valid input.
    EXPECT_FALSE(FileExists(env.path("in/a.mp3")));
}

TEST_F(ExportCommand, TwoRunsAtOnceDoNotCollide) {
    QByteArray text;
    // Forty lines make the text long enough that both exports are still running at the same time.
    for (int i = 0; i < 40; ++i)
        text += "Both runs speak these lines at the same time.\n";
    const QString a = env.writeFile("one/same.txt", text);
    // Both files have the same name in different folders, and the second text is one line longer,
    // so mixed-up work files would show as equal or swapped durations.
    const QString b = env.writeFile("two/same.txt", text + "One more line.");
    // Both processes are started before either is waited for.
    std::unique_ptr<QProcess> first(start({a, "--beside-source", "--rate", "0"}));
    std::unique_ptr<QProcess> second(start({b, "--beside-source", "--rate", "0"}));
    first->waitForFinished(-1);
    second->waitForFinished(-1);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(second->exitCode(), 0);
    const double d1 = test::ProbedDuration(env.path("one/same.mp3"));
    const double d2 = test::ProbedDuration(env.path("two/same.mp3"));
    EXPECT_GT(d1, 10);
    EXPECT_GT(d2, d1); // each has its own text
    EXPECT_EQ(test::Mpg123Complaints(env.path("one/same.mp3")), "");
    EXPECT_TRUE(QDir(env.tempFolder()).entryList({"lumivox-export-*"}, QDir::AllEntries).isEmpty());
}

// "-" reads the text from standard input, once, through the same streaming path as a file:
// its MP3 is "stdin.mp3" in the output folder (a text of several chunks at the slowest rate),
// and a book of it takes the book's name.
TEST_F(ExportCommand, StandardInputIsASource) {
    QByteArray text;
    for (int i = 0; i < 60; ++i)
        text += "Line " + QByteArray::number(i) + " comes from a pipe.\n";
    const QString out = env.makeFolder("out");
    const QString a = env.writeFile("in/a.txt", "A file beside it.");
    struct Case {
        QStringList args;
        QString made;
    };
    const Case cases[] = {
        {{"-", a, "--out", out, "--rate", "-10"}, out + "/stdin.mp3"},
        {{"-", "--book", out + "/piped.mp3"}, out + "/piped.mp3"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QProcess> p(start(c.args));
        // Closing the write channel ends standard input. Without it the export would keep waiting
        // for more text.
        p->write(text);
        p->closeWriteChannel();
        // Each case gets at most two minutes, and ASSERT stops the loop rather than reading a
        // half-written file.
        ASSERT_TRUE(p->waitForFinished(120000));
        const QByteArray err = p->readAllStandardError();
        EXPECT_EQ(p->exitCode(), 0) << err.constData();
        EXPECT_TRUE(err.contains("saved\t" + QFile::encodeName(c.made) + "\n")) << err.constData();
        // Sixty lines at the slowest rate last far longer than a few seconds.
        EXPECT_GT(test::ProbedDuration(c.made), 20.0) << c.made.toStdString();
    }
    // The file listed after "-" in the first case is exported too, next to the piped text's MP3.
    EXPECT_TRUE(FileExists(out + "/a.mp3"));
    EXPECT_TRUE(QDir(env.tempFolder()).entryList({"lumivox-export-*"}, QDir::AllEntries).isEmpty());
}
