// The encoder pool alone, against stand-in encoders (shell scripts) that copy, sleep, fail or
// hang: at most `limit` at once, one end per job with its one reason, the watchdog, and stop().
#include "export/Encoder.h"
#include "export/EncoderPool.h"
#include "support/EventLoop.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QMap>

using namespace lumivox;
using lumivox::test::runUntil;

namespace {

// The stand-in encoder: "-h WAV MP3". What it does depends on the WAV file's name.
const QByteArray kStandIn = R"(#!/bin/sh
wav="$2"; mp3="$3"
case "$wav" in
  *copy*) sleep 0.2; cp "$wav" "$mp3" ;;
  *fail*) exit 3 ;;
  *nothing*) exit 0 ;;
  *crash*) kill -SEGV $$ ;;
  *hang*) printf x > "$mp3"; sleep 60 & echo $! > "$wav.child"; wait ;;
esac
)";

// Whether the process is still there (a zombie waiting for its reaper counts as gone).
bool alive(pid_t pid) {
    // In the stat line the state letter follows the ") " that closes the command name. lastIndexOf
    // is used because the name itself may contain ')'.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    // No stat file means the process is gone.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // A line with no ')' counts as alive. Otherwise only the state letter Z, a zombie, counts as
    // gone.
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

// Each test builds its own pool on the test encoder script and records every start and every end
// through the pool's signals.
struct EncoderPoolTest : ::testing::Test {
    test::TestEnv env;
    QString encoder;
    // Every encoded signal, in the order it arrived, paired with the job it was for.
    QList<std::pair<EncodeJob, EncodeResult>> ends;
    int started = 0;
    // The largest value of running() plus one seen in any encoded handler. It is checked against
    // the limit.
    int mostAtOnce = 0;

    void SetUp() override {
        // The script is written afresh for each test and made executable for its owner, since the
        // pool runs it directly.
        encoder = env.writeFile("bin/stand-in-encoder", kStandIn);
        QFile::setPermissions(encoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    std::unique_ptr<EncoderPool> pool(int limit, int stallSeconds = 60,
                                      const QString& program = {}) {
        // An empty program means the test encoder script. Any other path replaces it, as in the
        // test with a program that does not exist.
        auto p = std::make_unique<EncoderPool>(program.isEmpty() ? encoder : program, limit,
                                               stallSeconds);
        QObject::connect(p.get(), &EncoderPool::started, p.get(), [this] { ++started; });
        QObject::connect(p.get(), &EncoderPool::encoded, p.get(),
                         [this, raw = p.get()](const EncodeJob& job, const EncodeResult& r) {
                             ends.append({job, r});
                             mostAtOnce = std::max(mostAtOnce, raw->running() + 1);
                         });
        return p;
    }
    // The kind goes into the WAV name, which selects what the script does. The part number keeps
    // each job's files apart and lets an end be matched back to its table row.
    EncodeJob job(int part, const QString& kind) {
        const QString wav =
            env.writeFile(QString("parts/%1-%2.wav").arg(kind).arg(part), "RIFF stand-in");
        return {1, part, wav, env.path(QString("parts/%1-%2.mp3").arg(kind).arg(part)), {}};
    }
};

} // namespace

TEST_F(EncoderPoolTest, EachJobEndsOnceWithItsOneReason) {
    const struct {
        const char* kind;
        int code;
        const char* failure;
    } cases[] = {
        {"copy", 0, ""},
        {"fail", 3, "The encoder failed (exit code 3)"},
        {"nothing", 0, "The encoder made no MP3 file"},
        {"crash", -1, "The encoder failed (exit code -1)"},
    };
    // A limit of 2 with four jobs, so two of the jobs must queue.
    auto p = pool(2);
    for (int i = 0; i < int(std::size(cases)); ++i)
        p->submit(job(i, cases[i].kind));
    ASSERT_TRUE(runUntil([&] { return ends.size() == int(std::size(cases)); }));
    // Waiting 300 ms more lets a second end for any job show up in the size check below.
    test::runFor(300); // nothing more comes
    ASSERT_EQ(ends.size(), int(std::size(cases)));
    for (const auto& [job, result] : ends) {
        SCOPED_TRACE(job.wav.toStdString());
        // Ends may arrive in any order, so each one is matched to its row through the job's part
        // number.
        EXPECT_EQ(result.code, cases[job.part].code);
        EXPECT_EQ(result.failure, cases[job.part].failure);
        EXPECT_FALSE(result.stalled);
    }
    EXPECT_TRUE(QFile::exists(env.path("parts/copy-0.mp3")));
}

TEST_F(EncoderPoolTest, AProgramThatCannotStartIsNamedOnce) {
    const QString missing = env.path("bin/no-such-encoder");
    // The program path does not exist, so neither job can start.
    auto p = pool(2, 60, missing);
    p->submit(job(0, "copy"));
    p->submit(job(1, "copy"));
    ASSERT_TRUE(runUntil([&] { return ends.size() == 2; }));
    test::runFor(300);
    ASSERT_EQ(ends.size(), 2);
    for (const auto& end : ends) {
        EXPECT_EQ(end.second.code, kProgramNotFound);
        EXPECT_EQ(end.second.failure, QString("The encoder %1 could not be started").arg(missing));
    }
}

TEST_F(EncoderPoolTest, NoMoreThanTheLimitRunAtOnceAndAllEnd) {
    auto p = pool(2);
    for (int i = 0; i < 6; ++i)
        p->submit(job(i, "copy"));
    // Right after submitting, only two jobs have started and the other four wait. Each copy sleeps
    // 0.2 s, so these two are still running.
    EXPECT_EQ(p->running(), 2);
    EXPECT_EQ(started, 2);
    ASSERT_TRUE(runUntil([&] { return ends.size() == 6; }));
    EXPECT_EQ(started, 6);
    EXPECT_LE(mostAtOnce, 2);
    for (const auto& end : ends)
        EXPECT_TRUE(end.second.failure.isEmpty()) << end.second.failure.toStdString();
}

TEST_F(EncoderPoolTest, TheWatchdogStopsAHangingEncoderAndItsChildrenWithOneReason) {
    // Limit 1 and a stall limit of two seconds: the hanging job holds the only place until the
    // watchdog ends it.
    auto p = pool(1, 2);
    const EncodeJob hanging = job(0, "hang");
    p->submit(hanging);
    p->submit(job(1, "copy")); // waits for the hanging one's place
    // Allows 20 s for the two-second stall, the watchdog's check and the queued copy.
    ASSERT_TRUE(runUntil([&] { return ends.size() == 2; }, 20000));
    test::runFor(2500); // the watchdog looks again: nothing more comes
    ASSERT_EQ(ends.size(), 2);
    // The hanging job ends first, marked as stalled.
    EXPECT_EQ(ends[0].first.part, 0);
    EXPECT_TRUE(ends[0].second.stalled);
    EXPECT_EQ(ends[0].second.failure, "The encoder stopped responding");
    EXPECT_TRUE(ends[1].second.failure.isEmpty()) << ends[1].second.failure.toStdString();
    // The script's own child went with it: the whole process group was killed.
    QFile pidFile(hanging.wav + ".child");
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    // Before waiting, the script wrote the PID of its background sleep to this file.
    const pid_t child = pid_t(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(child, 0);
    // Polls for up to 5 s for the sleep to disappear. Left alone, it would run for 60 s.
    EXPECT_TRUE(runUntil([&] { return !alive(child); }, 5000));
}

TEST_F(EncoderPoolTest, StopKillsEveryEncoderDropsTheQueueAndNothingFollows) {
    auto p = pool(1);
    const EncodeJob hanging = job(0, "hang");
    p->submit(hanging);
    p->submit(job(1, "copy"));
    // Waits until the hanging script has started its child, so stop() has a whole group to kill.
    ASSERT_TRUE(runUntil([&] { return QFile::exists(hanging.wav + ".child"); }));
    p->stop();
    EXPECT_EQ(p->running(), 0);
    p->submit(job(2, "copy")); // a stopped pool takes nothing more
    test::runFor(500);
    // stop() gives the killed job no encoded signal, and only the hanging job ever started: the
    // queued copy and the job submitted after stop() never run.
    EXPECT_TRUE(ends.isEmpty());
    EXPECT_EQ(started, 1);
    QFile pidFile(hanging.wav + ".child");
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(pidFile.readAll().trimmed().toInt());
    EXPECT_TRUE(runUntil([&] { return !alive(child); }, 5000));
}
