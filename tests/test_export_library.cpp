#include "base/PathHelpers.h"
#include "cli/SourceList.h"
#include "support/AudioTools.h"
#include "support/Mp3Probe.h"
#include "support/ProgramRun.h"

#include <csignal>
#include <QDeadlineTimer>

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

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs lumivox and kills it with KILL as soon as it reports its first saved file; the MP3
// files it reported saved.
QStringList killAfterFirstFile(const test::TestEnv& env, const QStringList& args) {
    QProcess p;
    if (!test::StartProgram(p, env, test::BuildFolder() + "/lumivox", args))
        return {};
    p.setReadChannel(QProcess::StandardError);
    QByteArray err;
    const QDeadlineTimer deadline(120000);
    while (!err.contains("saved\t") && !deadline.hasExpired() && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        err += p.readAllStandardError();
    }
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(30000);
    return savedNames(err + p.readAllStandardError());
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

// Twelve files made in one run, and in three parts into another folder, one part killed with
// KILL after its first file and run again with --skip-existing: every MP3 of the parts is
// byte for byte the one of the single run, its track number counting the whole list.
TEST(Shards, PartsAndAKilledResumedPartMakeTheFilesOfOneRun) {
    test::TestEnv env;
    QByteArray list;
    QMap<int, int> partSizes;
    for (int i = 0; i < 12; ++i) {
        const QString path = env.writeFile(
            QString("shelf/story %1.txt").arg(i),
            QString("Story number %1. The rain fell on the roofs all night long. In the "
                    "morning the streets were washed clean and the air smelt of earth.")
                .arg(i)
                .toUtf8());
        list += path.toUtf8() + "\n";
        ++partSizes[ShardOf(path, 3)];
    }
    const QString listFile = env.writeFile("stories.list", list);
    const QString one = env.makeFolder("one"), parts = env.makeFolder("parts");
    test::ProgramResult r = test::RunLumivox(env, {"--export", "--list", listFile, "--out", one});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    ASSERT_EQ(mp3sIn(one).size(), 12);

    // The largest part is the one killed: it has files left when its first one is saved.
    int killed = 1;
    for (int k = 2; k <= 3; ++k)
        killed = partSizes[k] > partSizes[killed] ? k : killed;
    ASSERT_GE(partSizes[killed], 3);
    const QStringList partArgs = {"--export", "--list",          listFile, "--out",
                                  parts,      "--skip-existing", "--shard"};
    const QStringList before =
        killAfterFirstFile(env, partArgs + QStringList{QString("%1/3").arg(killed)});
    ASSERT_GE(before.size(), 1);
    ASSERT_LT(mp3sIn(parts).size(), partSizes[killed]) << "the part ended before the kill";
    for (int k = 1; k <= 3; ++k) {
        r = test::RunLumivox(env, partArgs + QStringList{QString("%1/3").arg(k)});
        EXPECT_EQ(r.status, 0) << r.err.constData();
        if (k != killed)
            continue;
        // The resumed part makes only what the killed one had not.
        for (const QString& name : before)
            EXPECT_FALSE(savedNames(r.err).contains(name)) << name.toStdString();
    }

    ASSERT_EQ(mp3sIn(parts), mp3sIn(one));
    for (const QString& name : mp3sIn(one)) {
        const QByteArray made = contentOf(one + "/" + name);
        ASSERT_FALSE(made.isEmpty());
        EXPECT_TRUE(contentOf(parts + "/" + name) == made) << name.toStdString();
    }
    for (int i = 0; i < 12; ++i) {
        const QJsonObject tags = test::ProbeMp3(one + QString("/story %1.mp3").arg(i))["format"]
                                     .toObject()["tags"]
                                     .toObject();
        EXPECT_EQ(tags["track"].toString(), QString("%1/12").arg(i + 1));
    }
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
    for (const QString& name : mp3sIn(one)) {
        EXPECT_NEAR(test::ProbedDuration(both + "/" + name), test::ProbedDuration(one + "/" + name),
                    0.05)
            << name.toStdString();
        EXPECT_TRUE(contentOf(both + "/" + name) == contentOf(one + "/" + name))
            << name.toStdString();
    }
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
