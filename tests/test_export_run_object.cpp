// The export run as an object that signals, with the real engine and lame: start() returns at
// once, the end comes as one finished() (also after a cancel, also when it cannot start), and
// the preparation of a file alone.
#include "export/Encoder.h"
#include "export/ExportRun.h"
#include "export/FilePreparation.h"
#include "export/SpeechProcess.h"
#include "support/AudioTools.h"
#include "support/EventLoop.h"
#include "support/Mp3Probe.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"

#include <csignal>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

using namespace lumivox;
using lumivox::test::runFor;
using lumivox::test::runUntil;

namespace {

struct BesideSources : ExportFrontEnd {
    test::ScriptedInteraction scripted;
    QStringList finishedFiles;
    Interaction& ui() override { return scripted; }
    QString outputPathFor(const QString& source) override {
        return OutputPathFor(source, {false, true, QString()});
    }
    speech::SpeechParams speechParams() override { return {-1, 100, 0}; }
    void fileFinished(const QString& source, const QString&, const QString& failure) override {
        finishedFiles.append(source + (failure.isEmpty() ? "" : ": " + failure));
    }
};

struct RunObject : ::testing::Test {
    test::TestEnv env;
    BesideSources frontEnd;
    QList<ExportResult> ends;

    std::unique_ptr<ExportRun> makeRun(const QStringList& sources) {
        auto run = std::make_unique<ExportRun>(frontEnd, FindProgram("lame"), sources);
        QObject::connect(run.get(), &ExportRun::finished, run.get(),
                         [this](const ExportResult& r) { ends.append(r); });
        return run;
    }
    QString text(const QString& name, int lines) {
        QByteArray body;
        for (int i = 0; i < lines; ++i)
            body += "A sentence of the text that is spoken into the file.\n";
        return env.writeFile("docs/" + name, body);
    }
    QStringList tempLeftovers() const {
        return QDir(env.tempFolder())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

} // namespace

TEST_F(RunObject, StartReturnsAtOnceAndTheEndComesOnce) {
    const QString one = text("one.txt", 2), two = text("two.txt", 2);
    auto run = makeRun({one, two});
    run->start();
    EXPECT_TRUE(run->isRunning());
    EXPECT_TRUE(frontEnd.finishedFiles.isEmpty()); // nothing was done inside start()
    EXPECT_TRUE(ends.isEmpty());
    ASSERT_TRUE(runUntil([&] { return !ends.isEmpty(); }, 120000));
    runFor(300);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_FALSE(run->isRunning());
    // Files end in any order: the second may be encoded before the first.
    QStringList saved = ends[0].saved, finished = frontEnd.finishedFiles;
    saved.sort();
    finished.sort();
    EXPECT_EQ(saved, QStringList({env.path("docs/one.mp3"), env.path("docs/two.mp3")}));
    EXPECT_TRUE(ends[0].failures.isEmpty());
    EXPECT_FALSE(ends[0].cancelled);
    EXPECT_EQ(finished, QStringList({one, two}));
    EXPECT_TRUE(tempLeftovers().isEmpty());
}

TEST_F(RunObject, CancelIsACallAndTheEndIsStillOneFinished) {
    const QString longText = text("long.txt", 300);
    auto run = makeRun({longText});
    bool cancelled = false;
    QObject::connect(run.get(), &ExportRun::progressed, run.get(), [&] {
        if (!std::exchange(cancelled, true)) {
            run->cancel();
            run->cancel(); // a second call changes nothing
        }
    });
    run->start();
    ASSERT_TRUE(runUntil([&] { return !ends.isEmpty(); }, 120000));
    runFor(300);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_TRUE(ends[0].cancelled);
    ASSERT_EQ(ends[0].failures.size(), 1);
    EXPECT_EQ(ends[0].failures[0].reason, "Cancelled");
    EXPECT_FALSE(QFile::exists(env.path("docs/long.mp3")));
    EXPECT_EQ(QDir(env.path("docs")).entryList(QDir::Files | QDir::Hidden),
              QStringList({"long.txt"}));
    EXPECT_TRUE(tempLeftovers().isEmpty());
}

TEST_F(RunObject, ARunThatCannotStartEndsWithItsReasonAfterStartReturned) {
    QDir(env.tempFolder()).removeRecursively();
    env.writeFile("temp", "a file where the temporary folder should be");
    auto run = makeRun({text("one.txt", 1)});
    run->start();
    EXPECT_TRUE(ends.isEmpty());
    ASSERT_TRUE(runUntil([&] { return !ends.isEmpty(); }));
    ASSERT_EQ(ends.size(), 1);
    EXPECT_FALSE(ends[0].setupFailure.isEmpty());
    EXPECT_TRUE(ends[0].failures.isEmpty());
    EXPECT_FALSE(QFile::exists(env.path("docs/one.mp3")));
}

TEST(FilePreparationAlone, AFileThatCannotBeReadFailsWithItsReasonBeforeItsOutputs) {
    test::TestEnv env;
    PrepareJob job;
    job.file = 3;
    job.source = env.path("missing.txt");
    job.folder = env.path("run/3");
    job.outputProblem = "Path not found: /nowhere";
    const PreparedFile missing = PrepareFile(job, [] { return true; });
    EXPECT_EQ(missing.file, 3);
    EXPECT_EQ(missing.failure, "File not found");
    EXPECT_FALSE(missing.textRead);

    job.source = env.writeFile("there.txt", "Some words.\n");
    const PreparedFile blocked = PrepareFile(job, [] { return true; });
    EXPECT_EQ(blocked.failure, "Path not found: /nowhere"); // its text was read first
    EXPECT_TRUE(blocked.textRead);
    EXPECT_EQ(blocked.extraction.document.text.trimmed(), "Some words.");

    job.outputProblem.clear();
    const PreparedFile ready = PrepareFile(job, [] { return true; });
    EXPECT_TRUE(ready.failure.isEmpty()) << ready.failure.toStdString();
    EXPECT_EQ(ready.chunks, 1);
    EXPECT_TRUE(QFile::exists(ChunkBase(job.folder, 1) + ".txt"));

    const PreparedFile stopped = PrepareFile(job, [] { return false; });
    EXPECT_EQ(stopped.failure, "Cancelled");
}

TEST(FilePreparationAlone, ACancelledFileSendsNothingAndItsThreadEnds) {
    test::TestEnv env;
    QByteArray big;
    for (int i = 0; i < 200000; ++i)
        big += "A line of a large text that takes a while to cut into chunks.\n";
    FilePreparation preparation;
    int prepared = 0;
    QObject::connect(&preparation, &FilePreparation::prepared, &preparation, [&] { ++prepared; });
    preparation.prepare({1, env.writeFile("big.txt", big), env.path("run/1"), {}, 0, 0, {}, {}});
    EXPECT_TRUE(preparation.busy());
    preparation.cancel();
    runFor(1000);
    EXPECT_EQ(prepared, 0);

    preparation.prepare(
        {2, env.writeFile("small.txt", "Words.\n"), env.path("run/2"), {}, 0, 0, {}, {}});
    ASSERT_TRUE(runUntil([&] { return prepared == 1; }));
    EXPECT_FALSE(preparation.busy());
}

// Chunks cut as the text streams keep the file's chapters and synchronised text, their places
// counted over the whole text: the same text cut into chunks of four lines and spoken as one
// chunk has the same chapter titles and subtitle lines at the same places in its audio (as a
// share of the whole: every chunk's speech starts and ends on its own, which shortens the
// audio by a fraction of a second per chunk; a line placed one sentence off would be 5% off).
TEST_F(RunObject, SmallChunksKeepTheChaptersAndSubtitlesOfOneChunk) {
    QByteArray body;
    for (int c = 1; c <= 3; ++c) {
        body += "Chapter " + QByteArray::number(c) + "\n\n";
        for (int i = 1; i <= 6; ++i)
            body += "Sentence " + QByteArray::number(i) + " of chapter " + QByteArray::number(c) +
                    " is short.\n";
        body += "\n";
    }
    struct Made {
        QStringList titles, lines;
        QList<double> times;
        double seconds = 0;
    };
    const auto make = [&](const QString& name, int chunkLines) {
        Made made;
        const QString source = env.writeFile("docs/" + name + ".txt", body);
        ends.clear();
        auto run = makeRun({source});
        run->setSubtitles(SubtitleFormat::Srt);
        run->setChunkLines(chunkLines);
        run->start();
        EXPECT_TRUE(runUntil([&] { return !ends.isEmpty(); }, 120000));
        const QJsonArray chapters =
            test::ProbeMp3(env.path("docs/" + name + ".mp3"))["chapters"].toArray();
        for (const QJsonValue& c : chapters) {
            made.titles << c["tags"]["title"].toString();
            made.times << c["start_time"].toString().toDouble();
        }
        made.seconds = test::ProbedDuration(env.path("docs/" + name + ".mp3"));
        QFile srt(env.path("docs/" + name + ".srt"));
        EXPECT_TRUE(srt.open(QIODevice::ReadOnly));
        static const QRegularExpression time(R"((\d+):(\d+):(\d+),(\d+) -->)");
        for (const QString& line : QString::fromUtf8(srt.readAll()).split('\n')) {
            if (const auto m = time.match(line); m.hasMatch())
                made.times << m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 +
                                  m.captured(3).toInt() + m.captured(4).toInt() / 1000.0;
            else if (!line.trimmed().isEmpty() &&
                     !line.trimmed().contains(QRegularExpression("^\\d+$")))
                made.lines << line.trimmed();
        }
        return made;
    };
    const Made whole = make("whole", 0), cut = make("cut", 4);
    EXPECT_EQ(whole.titles, QStringList({"Chapter 1", "Chapter 2", "Chapter 3"}));
    EXPECT_EQ(cut.titles, whole.titles);
    EXPECT_GE(whole.lines.size(), 18);
    EXPECT_EQ(cut.lines, whole.lines);
    ASSERT_EQ(cut.times.size(), whole.times.size());
    for (qsizetype i = 0; i < whole.times.size(); ++i)
        EXPECT_NEAR(cut.times[i] / cut.seconds, whole.times[i] / whole.seconds, 0.03) << i;
    EXPECT_TRUE(tempLeftovers().isEmpty());
}

// The speech process killed in the middle of a chunk: that chunk's file fails with the reason,
// nothing of it is left, and the next file is spoken by a new process and saved.
TEST_F(RunObject, AKilledSpeechProcessFailsOnlyItsChunksFile) {
    const QString first = text("first.txt", 400), second = text("second.txt", 3);
    auto run = makeRun({first, second});
    run->setJobs(1); // one speech process, one encoder
    bool killed = false;
    QObject::connect(run.get(), &ExportRun::progressed, run.get(), [&](const ExportProgress& p) {
        if (killed || p.file != 1)
            return;
        // Its first segment is there and the rest of the chunk is still to come.
        QDirIterator segments(env.tempFolder(), {"*.wav"}, QDir::Files,
                              QDirIterator::Subdirectories);
        if (!segments.hasNext())
            return;
        const QString self = QString::number(QCoreApplication::applicationPid());
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat("/proc/" + pid + "/stat"), cmdline("/proc/" + pid + "/cmdline");
            if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1] == self.toUtf8() &&
                cmdline.readAll().contains(kSpeechWorkerMode)) {
                killed = ::kill(pid.toInt(), SIGKILL) == 0;
            }
        }
    });
    run->start();
    ASSERT_TRUE(runUntil([&] { return !ends.isEmpty(); }, 120000));
    ASSERT_TRUE(killed);
    ASSERT_EQ(ends.size(), 1);
    ASSERT_EQ(ends[0].failures.size(), 1);
    EXPECT_EQ(ends[0].failures[0].source, first);
    EXPECT_EQ(ends[0].failures[0].reason, "The speech engine stopped unexpectedly (signal 9)");
    EXPECT_EQ(ends[0].saved, QStringList({env.path("docs/second.mp3")}));
    EXPECT_GT(test::ProbedDuration(env.path("docs/second.mp3")), 5.0);
    EXPECT_FALSE(QFile::exists(env.path("docs/first.mp3")));
    EXPECT_TRUE(tempLeftovers().isEmpty());
}
