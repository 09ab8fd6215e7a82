#include "base/CpuCount.h"
#include "base/PathHelpers.h"
#include "cli/SourceList.h"
#include "support/AudioTools.h"
#include "support/Mp3Probe.h"
#include "support/ProgramRun.h"

#include <csignal>
#include <QDeadlineTimer>
#include <sched.h>

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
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

// The most direct children a program had at once while it ran (polled every 10 ms), and its
// exit status.
struct ChildCount {
    int most = 0;
    int mostOwn = 0; // of them not the encoder: speech and document-reading children
    int status = -1;
};
ChildCount mostChildren(const test::TestEnv& env, const QString& program, const QStringList& args) {
    QProcess p;
    ChildCount count;
    if (!test::StartProgram(p, env, program, args))
        return count;
    const QByteArray parent = QByteArray::number(p.processId());
    const QDeadlineTimer deadline(120000);
    while (!p.waitForFinished(10) && !deadline.hasExpired()) {
        int children = 0;
        int own = 0;
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat("/proc/" + pid + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // "pid (name) state ppid ...": the fields after the name's closing parenthesis.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1] == parent && fields[0] != "Z") {
                ++children;
                if (!line.contains("(lame)"))
                    ++own;
            }
        }
        count.most = std::max(count.most, children);
        count.mostOwn = std::max(count.mostOwn, own);
    }
    count.status = p.exitCode();
    return count;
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

// Two folders each with a chapter1.txt, exported into one folder by two runs with
// --skip-existing: the second source is not skipped silently because the first one's MP3 has
// its name. Its one "not saved" line names the MP3 and the text it was made from, the run ends
// with 1, and the first book's MP3 stays as it was.
TEST(SkipExisting, AnMp3OfAnotherSourceIsAClashNotASkip) {
    test::TestEnv env;
    const QString first = env.writeFile("first/chapter1.txt", "The first book begins.");
    const QString second = env.writeFile("second/chapter1.txt", "The second book begins.");
    const QString out = env.makeFolder("out");
    test::ProgramResult r =
        test::RunLumivox(env, {"--export", first, "--out", out, "--skip-existing"});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    const QByteArray made = contentOf(out + "/chapter1.mp3");
    ASSERT_FALSE(made.isEmpty());

    r = test::RunLumivox(env, {"--export", second, "--out", out, "--skip-existing"});
    EXPECT_EQ(r.status, 1) << r.err.constData();
    EXPECT_EQ(r.err, "not saved\t" + second.toUtf8() + "\t" + out.toUtf8() +
                         "/chapter1.mp3 was made from another text, " + first.toUtf8() +
                         "; --skip-existing leaves it as it is\n");
    EXPECT_TRUE(contentOf(out + "/chapter1.mp3") == made);
    // The first source itself is still skipped.
    r = test::RunLumivox(env, {"--export", first, "--out", out, "--skip-existing"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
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

// The README's GNU Parallel recipe, run as the README writes it, with --sshlogin 2/: (two
// local slots, as it says) for the hosts, on 30 books of which one is broken: that book fails
// its part and no other; after two runs there are 29 MP3 files, and the failure check of the
// second run names the broken book once and nothing else.
TEST(GnuParallel, TheReadmeRecipeRunsAsWritten) {
    QFile readme(test::SourceFolder() + "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype intro = text.indexOf("GNU Parallel over ssh hosts");
    ASSERT_GE(intro, 0);
    const qsizetype start = text.indexOf("```sh\n", intro) + 6;
    const QString hosts = "1/alice,1/bob,1/carol,1/dave";
    QString recipe = text.mid(start, text.indexOf("```", start) - start);
    ASSERT_TRUE(recipe.contains("--sshlogin " + hosts)) << recipe.toStdString();
    ASSERT_TRUE(text.mid(intro).contains("`--sshlogin 2/:`"));

    test::TestEnv env;
    for (int i = 0; i < 30; ++i)
        if (i != 13)
            env.writeFile(QString("library/author %1/book %1.txt").arg(i),
                          QString("Book number %1.").arg(i).toUtf8());
    // The broken book: its file has gone, its name is still there (a dangling link).
    env.makeFolder("library/author 13");
    ASSERT_TRUE(QFile::link(env.path("gone.txt"), env.path("library/author 13/book 13.txt")));
    recipe.replace(hosts, "2/:").replace("/library", env.path("library"));
    QProcessEnvironment extra;
    extra.insert("HOME", env.makeFolder("home")); // parallel keeps its state there
    extra.insert("PATH", test::BuildFolder() + ":" + qEnvironmentVariable("PATH"));
    QDir::setCurrent(env.makeFolder("work")); // failures.log is written here
    const QString broken = env.path("library/author 13/book 13.txt");
    for (int run = 1; run <= 2; ++run) {
        const test::ProgramResult r = test::RunProgram(env, "bash", {"-c", recipe}, {}, extra);
        EXPECT_EQ(r.status, 0) << run << ": " << r.err.constData(); // grep found the failure
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 1) << run << ": " << r.out.constData();
        EXPECT_TRUE(lines[0].contains("\tnot saved\t" + broken.toUtf8() + "\t"))
            << lines[0].constData();
        QStringList made;
        for (QDirIterator it(env.path("library"), {"*.mp3"}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            made << it.next();
        EXPECT_EQ(made.size(), 29) << run;
    }
}

// --jobs N bounds the speech, encoder and document-reading processes, counted as the program's
// children while the export runs. With eSpeak NG all N encode and one light speech process per
// four jobs comes on top: --jobs 1 one of each, --jobs 3 four; under an affinity mask of one
// CPU (taskset -c 0) the default is that of one CPU. A document (HTML, read in a child of its
// own) takes the place of the speech process. The slow Festival voice gets all but a quarter
// of the N jobs for its speech processes.
TEST(Jobs, BoundEverySpeechAndEncoderProcessTogether) {
    test::TestEnv env;
    QByteArray lines;
    for (int i = 0; i < 120; ++i)
        lines += "A.\n";
    QStringList sources;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        sources << env.writeFile(name, lines);
    const QString lumivox = test::BuildFolder() + "/lumivox";
    const QStringList args =
        QStringList{"--export", "--out", env.makeFolder("out"), "--rate", "-10"} + sources;
    QStringList documents;
    for (const char* name : {"a.html", "b.html", "c.html", "d.html"})
        documents << env.writeFile(name, "<html><body><p>" +
                                             QByteArray(lines).replace('\n', "</p><p>") +
                                             "</p></body></html>");
    const QStringList documentArgs =
        QStringList{"--export", "--out", env.makeFolder("out"), "--rate", "-10"} + documents;
    const test::ProgramResult voices = test::RunLumivox(env, {"--list-voices"});
    QString festival;
    for (const QByteArray& line : voices.out.split('\n'))
        if (line.contains("\tFestival cmu_us_slt_arctic_hts"))
            festival = QString::fromUtf8(line.left(line.indexOf('\t')));
    struct Case {
        QString program;
        QStringList args;
        int most;
        int leastSpeech = 0; // speech processes seen at once at least
    };
    const Case cases[] = {
        {lumivox, args + QStringList{"--jobs", "1"}, 2},
        {lumivox, args + QStringList{"--jobs", "3"}, 4},
        {"taskset", QStringList{"-c", "0", lumivox} + args, 2},
        {lumivox, documentArgs + QStringList{"--jobs", "1"}, 2},
        {lumivox, documentArgs + QStringList{"--jobs", "2"}, 3},
        {lumivox,
         QStringList{"--export", "--out", env.path("out"), "--rate", "-10", sources[0], "--jobs",
                     "4", "--voice", festival},
         4, 3},
    };
    ASSERT_FALSE(festival.isEmpty()) << "festvox-us-slt-hts is installed by the set-up script";
    for (const Case& c : cases) {
        QDir(env.path("out")).removeRecursively();
        env.makeFolder("out");
        const ChildCount count = mostChildren(env, c.program, c.args);
        EXPECT_EQ(count.status, 0) << c.args.join(' ').toStdString();
        EXPECT_GE(count.most, 1) << c.args.join(' ').toStdString();
        EXPECT_LE(count.most, c.most) << c.args.join(' ').toStdString();
        EXPECT_GE(count.mostOwn, c.leastSpeech) << c.args.join(' ').toStdString();
    }
}

// The CPUs this process may use follow its affinity mask and a cgroup quota, rounded up.
TEST(Jobs, UsableCpusFollowTheAffinityMaskAndTheQuota) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(UsableCpuCount(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_LE(UsableCpuCount(), CPU_COUNT(&all));
    EXPECT_GE(UsableCpuCount(), 1);

    const struct {
        const char* cpuMax;
        int cpus;
    } quotas[] = {{"max 100000", 0},   {"200000 100000", 2}, {"150000 100000", 2},
                  {"50000 100000", 1}, {"-1 100000", 0},     {"", 0},
                  {"junk", 0},         {"100000 0", 0}};
    for (const auto& q : quotas)
        EXPECT_EQ(CpusOfQuota(q.cpuMax), q.cpus) << q.cpuMax;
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
