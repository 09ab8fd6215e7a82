#include "base/PathHelpers.h"
#include "cli/SourceList.h"
#include "support/AudioTools.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

using namespace lumivox;

namespace {

// The MP3 names a run reported as saved ("saved<TAB>PATH" lines).
QStringList savedNames(const QByteArray& err) {
    QStringList names;
    for (const QByteArray& line : err.split('\n'))
        if (line.startsWith("saved\t"))
            names << QFileInfo(QString::fromUtf8(line.mid(6))).fileName();
    names.sort();
    return names;
}

QStringList mp3sIn(const QString& folder) {
    return QDir(folder).entryList({"*.mp3"}, QDir::Files, QDir::Name);
}

// A small library: count text files and a list naming them, one a line.
QString writeLibrary(const test::TestEnv& env, int count) {
    QByteArray list;
    for (int i = 0; i < count; ++i) {
        const QString path = env.writeFile(QString("books/author %1/book %1.txt").arg(i),
                                           QString("Book number %1.").arg(i).toUtf8());
        list += path.toUtf8() + "\n";
    }
    return env.writeFile("books.list", list);
}

} // namespace

// A path's part depends on nothing but the path: the shell formula of the help gives the same
// part, and the parts of a thousand paths are about equally large.
TEST(Shards, FollowTheDocumentedFormulaAndSplitEvenly) {
    test::TestEnv env;
    for (const QString path : {"books/a.txt", "/srv/library/Tolstoï/War and Peace.txt", "x"}) {
        for (int n : {2, 3, 7}) {
            const test::ProgramResult r = test::RunProgram(
                env, "bash",
                {"-c", "echo $(( 16#$(printf %s \"$1\" | md5sum | cut -c1-8) % $2 + 1 ))", "-",
                 path, QString::number(n)});
            EXPECT_EQ(r.out.trimmed().toInt(), ShardOf(path, n)) << path.toStdString();
        }
    }
    for (int n : {1, 2, 3, 8}) {
        QMap<int, int> sizes;
        for (int i = 0; i < 1000; ++i) {
            const int k = ShardOf(QString("books/author %1/title %2.txt").arg(i % 37).arg(i), n);
            ASSERT_GE(k, 1);
            ASSERT_LE(k, n);
            ++sizes[k];
        }
        for (int k = 1; k <= n; ++k) {
            EXPECT_GT(sizes[k], 1000 / n / 2) << k << "/" << n;
            EXPECT_LT(sizes[k], 1000 / n * 3 / 2) << k << "/" << n;
        }
    }
}

// Three runs, one per part, together save every file of the list exactly once.
TEST(Shards, TheRunsOfAllPartsSaveEveryFileOnce) {
    test::TestEnv env;
    const QString list = writeLibrary(env, 7);
    QStringList all;
    for (int k = 1; k <= 3; ++k) {
        const QString out = env.makeFolder(QString("out%1").arg(k));
        const test::ProgramResult r = test::RunLumivox(
            env, {"--export", "--list", list, "--out", out, "--shard", QString("%1/3").arg(k)});
        EXPECT_EQ(r.status, 0) << r.err.constData();
        EXPECT_EQ(savedNames(r.err), mp3sIn(out));
        all += mp3sIn(out);
    }
    all.sort();
    QStringList expected;
    for (int i = 0; i < 7; ++i)
        expected << QString("book %1.mp3").arg(i);
    EXPECT_EQ(all, expected); // no file twice, none left out
}

// A second run with --skip-existing does nothing; after a source changed or an MP3 was lost it
// makes just those.
TEST(SkipExisting, ASecondRunResumesWhereTheFirstStopped) {
    test::TestEnv env;
    const QString list = writeLibrary(env, 3);
    const QString out = env.makeFolder("out");
    const QStringList args = {"--export", "--list", list, "--out", out, "--skip-existing"};
    test::ProgramResult r = test::RunLumivox(env, args);
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(savedNames(r.err), (QStringList{"book 0.mp3", "book 1.mp3", "book 2.mp3"}));
    QMap<QString, QDateTime> made;
    for (const QString& name : mp3sIn(out))
        made[name] = QFileInfo(out + "/" + name).lastModified();

    r = test::RunLumivox(env, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const QString& name : mp3sIn(out))
        EXPECT_EQ(QFileInfo(out + "/" + name).lastModified(), made[name]) << name.toStdString();
    EXPECT_TRUE(QDir(env.tempFolder()).entryList({"lumivox-export-*"}, QDir::AllEntries).isEmpty());

    // Book 1 edited after its MP3 was made, book 2's MP3 lost: those two are made again.
    QFile book1(env.path("books/author 1/book 1.txt"));
    ASSERT_TRUE(book1.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        book1.setFileTime(made["book 1.mp3"].addSecs(5), QFileDevice::FileModificationTime));
    book1.close();
    ASSERT_TRUE(QFile::remove(out + "/book 2.mp3"));
    r = test::RunLumivox(env, args);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(savedNames(r.err), (QStringList{"book 1.mp3", "book 2.mp3"}));
    EXPECT_EQ(QFileInfo(out + "/book 0.mp3").lastModified(), made["book 0.mp3"]);
}

// GNU Parallel with two local slots, one part each, makes the same MP3 files as one run.
TEST(GnuParallel, TwoLocalSlotsMakeWhatOneRunMakes) {
    test::TestEnv env;
    const QString list = writeLibrary(env, 8);
    const QString one = env.makeFolder("one"), both = env.makeFolder("both");
    test::ProgramResult r = test::RunLumivox(env, {"--export", "--list", list, "--out", one});
    ASSERT_EQ(r.status, 0) << r.err.constData();

    QProcessEnvironment home;
    home.insert("HOME", env.makeFolder("home")); // parallel keeps its state there
    r = test::RunProgram(env, "parallel",
                         {"--will-cite", "--quote", "--sshlogin", "2/:", "--halt", "now,fail=1",
                          test::BuildFolder() + "/lumivox", "--export", "--list", list, "--out",
                          both, "--shard", "{}/2", ":::", "1", "2"},
                         {}, home);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(mp3sIn(both).size(), 8);
    EXPECT_EQ(mp3sIn(both), mp3sIn(one));
    for (const QString& name : mp3sIn(one))
        EXPECT_NEAR(test::ProbedDuration(both + "/" + name), test::ProbedDuration(one + "/" + name),
                    0.05)
            << name.toStdString();
}

// --jobs 1: never two encoder processes at once. The encoder is the real lame behind a
// wrapper that notes how many encoders run whenever one starts.
TEST(Jobs, LimitTheEncoderProcesses) {
    test::TestEnv env;
    const QString running = env.makeFolder("running");
    const QString log = env.path("starts.log");
    const QString wrapper =
        env.writeFile("encoder.sh", QString("#!/bin/sh\n"
                                            "mine=$(mktemp '%1/encoding.XXXXXX') || exit 1\n"
                                            "ls '%1' | wc -l >> '%2'\n"
                                            "lame \"$@\"\n"
                                            "status=$?\n"
                                            "rm -f \"$mine\"\n"
                                            "exit $status\n")
                                        .arg(running, log)
                                        .toUtf8());
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.writeFile("config/Veltrano.ini", "[Lumivox]\nEncoder=" + wrapper.toUtf8() + "\n");
    // At the slowest rate a chunk holds 49 lines: each file is cut into several chunks.
    QByteArray lines;
    for (int i = 0; i < 120; ++i)
        lines += "A.\n";
    const QString a = env.writeFile("a.txt", lines), b = env.writeFile("b.txt", lines);
    const test::ProgramResult r = test::RunLumivox(
        env, {"--export", a, b, "--out", env.makeFolder("out"), "--rate", "-10", "--jobs", "1"});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> counts = f.readAll().trimmed().split('\n');
    EXPECT_GE(counts.size(), 6);
    for (const QByteArray& count : counts)
        EXPECT_EQ(count.trimmed(), "1");
}
