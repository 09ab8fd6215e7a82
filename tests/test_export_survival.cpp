// The command-line export under hostile conditions: kills, signals, a full or unusable
// temporary folder, an encoder that hangs, awkward output names. The real program, espeak-ng
// and lame throughout.
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "support/AudioTools.h"
#include "support/TestEnv.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <sys/mount.h>
#include <unistd.h>

using namespace lumivox;

namespace {

QByteArray manyLines(int count) {
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "Line " + QByteArray::number(i) + " of a long text that keeps the export busy.\n";
    return text;
}

// Polls until the condition holds or the bound passes.
bool waitFor(const std::function<bool()>& condition, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

struct Survival : ::testing::Test {
    test::TestEnv env;
    QString temp = env.tempFolder();
    QProcessEnvironment extra;

    QString configFolder() const { return env.path("config"); }
    // The program's own settings file under XDG_CONFIG_HOME; written when the store goes.
    void setting(const QString& key, const QString& value) {
        QDir().mkpath(configFolder());
        SettingsStore(configFolder() + "/Veltrano.ini").write(key, value);
    }
    std::unique_ptr<QProcess> start(const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_CONFIG_HOME", configFolder());
        e.insert("TEMP", temp);
        for (const QString& k : extra.keys())
            e.insert(k, extra.value(k));
        p->setProcessEnvironment(e);
        p->start(test::BuildFolder() + "/lumivox", QStringList{"--export"} + args);
        p->waitForStarted();
        return p;
    }
    test::ToolRun run(const QStringList& args) {
        auto p = start(args);
        p->waitForFinished(300000);
        return {p->exitCode(), p->readAllStandardOutput(), p->readAllStandardError()};
    }
    QStringList runFolders() const {
        return QDir(env.tempFolder()).entryList({"lumivox-export-*"}, QDir::Dirs | QDir::Hidden);
    }
    // Processes whose command line names the test's temporary folder: speech children and
    // encoders of a run.
    QList<int> processesUsing(const QString& folder) const {
        QList<int> found;
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const int id = pid.toInt(&number);
            if (!number || id == int(::getpid()))
                continue;
            QFile cmdline("/proc/" + pid + "/cmdline");
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(folder.toUtf8()))
                found.append(id);
        }
        return found;
    }
};

} // namespace

TEST_F(Survival, SigtermStopsTheRunAndLeavesNoFolderAndNoChild) {
    const QString source = env.writeFile("in/long.txt", manyLines(400));
    for (const int signal : {SIGTERM, SIGINT}) {
        auto p = start({source, "--beside-source", "--rate", "0"});
        // Once an encoder or the speech child works in the run folder, the run is in full swing.
        ASSERT_TRUE(waitFor([&] { return !processesUsing(temp).isEmpty(); }));
        ::kill(pid_t(p->processId()), signal);
        ASSERT_TRUE(p->waitForFinished(10000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 128 + signal);
        EXPECT_EQ(runFolders(), QStringList());
        EXPECT_TRUE(waitFor([&] { return processesUsing(temp).isEmpty(); }, 5000));
        EXPECT_FALSE(FileExists(env.path("in/long.mp3")));
    }
}

// A text of tens of MB is streamed: its first MP3 part comes while the run folder holds only a
// few chunks and segments (never a copy of the text), and TERM or HUP then ends the run within
// two seconds, its children and its folder gone.
TEST_F(Survival, ABigTextStartsAtOnceAndStopsWithinTwoSeconds) {
    QByteArray paragraph;
    for (int i = 0; i < 40; ++i)
        paragraph += "Paragraph line " + QByteArray::number(i) +
                     " tells of rivers, hills and the long road home.\n";
    QByteArray text;
    while (text.size() < 40 * 1024 * 1024)
        text += paragraph;
    const QString source = env.writeFile("in/big.txt", text);
    text.clear();
    const auto folderBytes = [&] {
        qint64 bytes = 0;
        for (QDirIterator it(temp, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();)
            bytes += QFileInfo(it.next()).size();
        return bytes;
    };
    for (const int signal : {SIGTERM, SIGHUP}) {
        auto p = start({source, "--out", env.makeFolder("out"), "--jobs", "2"});
        qint64 most = 0;
        const auto firstPart = [&] {
            most = std::max(most, folderBytes());
            for (QDirIterator it(temp, {"*.mp3"}, QDir::Files, QDirIterator::Subdirectories);
                 it.hasNext();)
                if (QFileInfo(it.next()).size() > 0)
                    return true;
            return false;
        };
        ASSERT_TRUE(waitFor(firstPart, 120000));
        EXPECT_LT(most, 16 * 1024 * 1024) << "no copy of the text, only a few chunks";
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(p->processId()), signal);
        ASSERT_TRUE(p->waitForFinished(10000));
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(p->exitCode(), 128 + signal);
        EXPECT_EQ(runFolders(), QStringList());
        EXPECT_TRUE(waitFor([&] { return processesUsing(temp).isEmpty(); }, 5000));
        EXPECT_FALSE(FileExists(env.path("out/big.mp3")));
    }
}

// M4B and Opus files are encoded whole by a worker of the program: a TERM or a KILL while it
// writes leaves no file, neither under the output's name nor hidden beside it, and the worker
// dies with the run.
TEST_F(Survival, AStoppedAudiobookEncodingLeavesNothing) {
    const QString source = env.writeFile("in/long.txt", manyLines(150));
    const auto encoding = [&] {
        for (const int pid : processesUsing(temp)) {
            QFile cmdline("/proc/" + QString::number(pid) + "/cmdline");
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("audiobook.job"))
                return true;
        }
        return false;
    };
    const struct {
        const char* format;
        int signal;
    } rows[] = {{"opus", SIGTERM}, {"m4b", SIGKILL}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        auto p = start({source, "--beside-source", "--rate", "10", "--format", row.format});
        ASSERT_TRUE(waitFor(encoding, 240000));
        ::kill(pid_t(p->processId()), row.signal);
        ASSERT_TRUE(p->waitForFinished(10000));
        if (row.signal != SIGKILL) {
            EXPECT_EQ(p->exitCode(), 128 + row.signal);
            EXPECT_EQ(runFolders(), QStringList());
        }
        EXPECT_TRUE(waitFor([&] { return processesUsing(temp).isEmpty(); }, 5000));
        EXPECT_EQ(QDir(env.path("in")).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"long.txt"}));
    }
    // A read-only file in the way is kept, and named.
    const QString guarded = env.writeFile("in/short.opus", "keep me");
    QFile::setPermissions(guarded, QFile::ReadOwner);
    const test::ToolRun r =
        run({env.writeFile("in/short.txt", "Short."), "--beside-source", "--format", "opus"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("is read-only")) << r.err.constData();
    QFile kept(guarded);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
}

TEST_F(Survival, AKilledRunsFolderIsRemovedByTheNextRunAndItsChildrenDie) {
    const QString source = env.writeFile("in/long.txt", manyLines(400));
    auto p = start({source, "--beside-source"});
    ASSERT_TRUE(waitFor([&] { return !processesUsing(temp).isEmpty(); }));
    ::kill(pid_t(p->processId()), SIGKILL);
    ASSERT_TRUE(p->waitForFinished(10000));
    ASSERT_EQ(runFolders().size(), 1); // the killed run could not clean up
    // Its speech child and encoders die with it.
    EXPECT_TRUE(waitFor([&] { return processesUsing(temp).isEmpty(); }, 5000));

    const test::ToolRun r = run({env.writeFile("in/short.txt", "Short."), "--beside-source"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(runFolders(), QStringList());
}

TEST_F(Survival, AnEncoderThatHangsIsStopped) {
    // A stand-in encoder that never ends and never writes; it notes its process id.
    const QString pidFile = env.path("encoder.pid");
    const QString encoder = env.writeFile(
        "bin/hanging-lame", "#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\nexec sleep 600\n");
    QFile::setPermissions(encoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setting("Encoder", encoder);
    extra.insert("LUMIVOX_ENCODER_STALL_SECONDS", "2");
    const test::ToolRun r = run({env.writeFile("in/a.txt", "Some words."), "--beside-source"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.count("The encoder stopped responding"), 1) << r.err.constData();
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString pid = QString::fromUtf8(f.readAll()).trimmed();
    EXPECT_FALSE(QFile::exists("/proc/" + pid)) << "the hanging encoder was left running";
    EXPECT_FALSE(FileExists(env.path("in/a.mp3")));
    EXPECT_EQ(runFolders(), QStringList());
}

TEST_F(Survival, AnEncoderThatMakesNoFileFailsTheFile) {
    const QString encoder = env.writeFile("bin/lazy-lame", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(encoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setting("Encoder", encoder);
    const test::ToolRun r = run({env.writeFile("in/a.txt", "Some words."), "--beside-source"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.count("The encoder made no MP3 file"), 1) << r.err.constData();
}

TEST_F(Survival, AFullTemporaryFolderFailsTheFileOnceWithDiskFull) {
    // A 1 MB file system as TEMP (mounted when the test may), else a TEMP the run can make its
    // folder in but not fill: a 1.5 MB text does not fit either way.
    const QString small = env.makeFolder("small");
    const bool mounted = ::geteuid() == 0 && ::mount("tmpfs", QFile::encodeName(small).constData(),
                                                     "tmpfs", 0, "size=1m") == 0;
    if (!mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    temp = small;
    QByteArray text;
    while (text.size() < 1536 * 1024)
        text += "A line of text that fills the small temporary folder quickly.\n";
    const QString source = env.writeFile("in/big.txt", text);
    const QString other = env.writeFile("in/short.txt", "Short and fine.");
    const test::ToolRun r = run({source, other, "--beside-source"});
    ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.count("Disk full"), 1) << r.err.constData();
    EXPECT_TRUE(r.err.contains("not saved\t" + QFile::encodeName(source) + "\tDisk full\n"));
    EXPECT_FALSE(FileExists(env.path("in/big.mp3")));
    EXPECT_TRUE(FileExists(env.path("in/short.mp3"))); // the next file is not held up
}

TEST_F(Survival, ATemporaryFolderThatCannotBeUsedGivesOneMessageAndNoRun) {
    const QString plainFile = env.writeFile("plain", "x");
    const QString locked = env.makeFolder("locked");
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    const bool root = ::geteuid() == 0; // root writes anywhere: the read-only case shows nothing
    struct Case {
        QString temp;
        QByteArray says;
    };
    QList<Case> table = {{env.path("missing"), "it does not exist"},
                         {plainFile, "it is not a folder"}};
    if (!root)
        table.append({locked, "Permission denied"});
    const QString source = env.writeFile("in/a.txt", "Words.");
    for (const Case& c : table) {
        temp = c.temp;
        const test::ToolRun r = run({source, "--beside-source"});
        EXPECT_EQ(r.exitCode, 3) << c.temp.toStdString(); // nothing could run
        EXPECT_EQ(r.err, "lumivox: The temporary folder " + QFile::encodeName(c.temp) +
                             " cannot be used: " + c.says +
                             ". Set TEMP to a folder you can write to and try again.\n");
        EXPECT_FALSE(FileExists(env.path("in/a.mp3")));
    }
}

TEST_F(Survival, OutputNamesFollowTheListAndNameWhatStandsInTheWay) {
    const QString out = env.makeFolder("out");
    // Same name from two folders: the later file in the list stands, even when it ends first.
    const QString first = env.writeFile("one/same.txt", manyLines(30));
    const QString second = env.writeFile("two/same.txt", "Short.");
    test::ToolRun r = run({first, second, "--out", out});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_LT(test::ProbedDuration(out + "/same.mp3"), 3.0);
    EXPECT_TRUE(r.err.contains("\nreplaced\t" + QFile::encodeName(first) + "\t" +
                               QFile::encodeName(out) + "/same.mp3\t" + QFile::encodeName(second) +
                               "\n") ||
                r.err.startsWith("replaced\t" + QFile::encodeName(first) + "\t"))
        << r.err.constData();
    // Every line is one of the documented tab-separated forms.
    for (const QByteArray& line : r.err.split('\n'))
        EXPECT_TRUE(line.isEmpty() || line.startsWith("saved\t") ||
                    line.startsWith("not saved\t") || line.startsWith("replaced\t"))
            << line.constData();

    // Names at the limit: 250 bytes is saved; one whose MP3 name would pass 255 bytes fails
    // at once with the real reason; a read-only MP3 in the way stays as it is.
    const QString near = env.writeFile("in/" + QString(246, u'n') + ".txt", "Near the limit.");
    const QString over = env.writeFile("in/" + QString(252, u'o') + ".t", "Too long.");
    const QString guarded = env.writeFile("in/guarded.txt", "Protected.");
    const QString guard = env.writeFile("out/guarded.mp3", "keep me");
    QFile::setPermissions(guard, QFile::ReadOwner | QFile::ReadGroup);
    r = run({near, over, guarded, "--out", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(FileExists(out + "/" + QString(246, u'n') + ".mp3")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("not saved\t" + QFile::encodeName(over) + "\tThe file name " +
                               QByteArray(252, 'o') + ".mp3 is too long (at most 255 bytes)"))
        << r.err.constData();
    EXPECT_TRUE(r.err.contains("not saved\t" + QFile::encodeName(guarded) +
                               "\tnot saved: " + QFile::encodeName(guard) + " is read-only"))
        << r.err.constData();
    QFile g(guard);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), "keep me");
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).filter(".part"), QStringList());
}

// An output folder that cannot be used is named, with its reason, before any work, and the
// run ends with 3 (nothing could run): a saved folder that has gone, a folder that cannot be
// written to (/proc, whose permission bits do not tell, even for root). --out naming a folder
// that is not there is a bad argument.
TEST_F(Survival, AnOutputFolderThatCannotBeUsedIsNamedBeforeAnyWork) {
    setting("Option1", "True");
    setting("Option2", "False");
    setting("Text3", env.path("gone"));
    const QString source = env.writeFile("in/a.txt", "Words.");
    test::ToolRun r = run({source});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "lumivox: The output folder " + QFile::encodeName(env.path("gone")) +
                         " does not exist (the window's saved output folder; --out names "
                         "another)\n");
    r = run({source, "--out", "/proc"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.startsWith("lumivox: The output folder /proc cannot be written to: "))
        << r.err.constData();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    r = run({source, "--out", env.path("gone")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "lumivox: --out " + QFile::encodeName(env.path("gone")) +
                         ": does not exist (see --help)\n");
}

TEST_F(Survival, ANulInTheTextDoesNotCutWhatIsSpoken) {
    const QString plain =
        env.writeFile("in/plain.txt", "One two three four. Five six seven eight.");
    const QString nul =
        env.writeFile("in/nul.txt", QByteArray("One two three four.\0 Five six seven eight.", 42));
    const test::ToolRun r = run({plain, nul, "--beside-source", "--rate", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const double a = test::ProbedDuration(env.path("in/plain.mp3"));
    const double b = test::ProbedDuration(env.path("in/nul.mp3"));
    EXPECT_GT(a, 2.0);
    EXPECT_NEAR(b, a, 0.5);
}

// Whatever stops a reading into a WAV file, nothing but the WAV of a finished run stays
// beside it once a later run has finished, with unnamed files and with hidden names alike.
TEST_F(Survival, AStoppedWavReadingLeavesNothingOnceALaterRunHasFinished) {
    const QString source = env.writeFile("in/long.txt", manyLines(300));
    const QString outFolder = env.makeFolder("out");
    const QString wav = outFolder + "/long.wav";
    for (const bool unnamed : {true, false}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
            const QString at = QStringLiteral("%1, signal %2")
                                   .arg(unnamed ? "unnamed file" : "hidden name")
                                   .arg(signal);
            QProcess p;
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            if (!unnamed)
                e.insert("LUMIVOX_NO_UNNAMED_FILES", "1");
            p.setProcessEnvironment(e);
            p.start(test::BuildFolder() + "/lumivox", {"--read-file", source, "--wav", wav});
            ASSERT_TRUE(p.waitForStarted());
            // The WAV is being written: the program holds a file in the folder open.
            const QString fds = QStringLiteral("/proc/%1/fd").arg(p.processId());
            ASSERT_TRUE(waitFor([&] {
                for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System)) {
                    char target[4096];
                    const ssize_t n = ::readlink(QFile::encodeName(fds + "/" + fd).constData(),
                                                 target, sizeof target);
                    if (n > 0 &&
                        QFile::decodeName(QByteArray(target, int(n))).startsWith(outFolder + "/"))
                        return true;
                }
                return false;
            })) << at.toStdString();
            ::kill(pid_t(p.processId()), signal);
            ASSERT_TRUE(p.waitForFinished(10000)) << at.toStdString();
            EXPECT_FALSE(QFile::exists(wav)) << at.toStdString();

            p.start(test::BuildFolder() + "/lumivox",
                    {"--read-file", env.writeFile("in/short.txt", "Short."), "--wav", wav});
            ASSERT_TRUE(p.waitForFinished(60000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
            EXPECT_EQ(
                QDir(outFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList{"long.wav"})
                << at.toStdString();
            EXPECT_GT(test::ReadWav(wav).samples, 10000);
            QFile::remove(wav);
        }
    }
}

// A book with a name at the limit is saved; a read-only book or WAV in the way is kept and
// named, before any work starts.
TEST_F(Survival, BooksAndWavsAtTheNameLimitAndReadOnlyOnesKept) {
    const QString out = env.makeFolder("out");
    const QString source = env.writeFile("in/a.txt", "A few words for the book.");
    const QString longBook = out + "/" + QString(246, u'b') + ".mp3";
    test::ToolRun r = run({source, "--book", longBook});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_GT(test::ProbedDuration(longBook), 1.0);

    const QString guardedBook = env.writeFile("out/Guarded.mp3", "keep me");
    const QString guardedWav = env.writeFile("out/guarded.wav", "keep me too");
    for (const QString& guard : {guardedBook, guardedWav})
        QFile::setPermissions(guard, QFile::ReadOwner | QFile::ReadGroup);
    r = run({source, "--book", guardedBook});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "lumivox: not saved: " + QFile::encodeName(guardedBook) + " is read-only\n");
    const test::ToolRun w = test::RunTool(test::BuildFolder() + "/lumivox",
                                          {"--read-file", source, "--wav", guardedWav});
    EXPECT_EQ(w.exitCode, 1);
    EXPECT_TRUE(w.err.contains("not saved: " + QFile::encodeName(guardedWav) + " is read-only"))
        << w.err.constData();
    for (const QString& guard : {guardedBook, guardedWav}) {
        QFile g(guard);
        ASSERT_TRUE(g.open(QIODevice::ReadOnly));
        EXPECT_TRUE(g.readAll().startsWith("keep me"));
        const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner |
                                            QFile::ReadGroup | QFile::WriteGroup |
                                            QFile::ReadOther | QFile::WriteOther;
        EXPECT_EQ(QFile::permissions(guard) & modeBits, QFile::ReadOwner | QFile::ReadGroup);
    }
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).filter(".part"), QStringList());
}
