/*
 * Checks BackgroundWork from the caller's side: the work starts on another thread at once, every
 * post runs later on the starting thread in order, and finished comes only after the last post. A
 * failure thrown by the work is kept until takeFailure(). Destroying a running work raises its
 * cancel flag and waits for it, and posts made after that are dropped. StartFileRead is driven the
 * same way, with its pieces gathered in a callback and the read deleting itself when done.
 */
#include "base/Failure.h"
#include "input/BackgroundWork.h"
#include "input/TextLoading.h"
#include "support/EventLoop.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"

#include <atomic>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

using namespace lumivox;
using lumivox::test::runUntil;

TEST(BackgroundWork, StartsAtOnceAndPostsRunOnTheStartingThreadInOrderBeforeFinished) {
    int argc = 0;
    // Posts and finished reach this thread only while events are processed, so an application
    // object must exist before any BackgroundWork runs.
    QCoreApplication app(argc, nullptr);
    QThread* caller = QThread::currentThread();
    QList<int> seen;
    bool allOnCaller = true;
    std::atomic<QThread*> workerThread = nullptr;
    // The worker spins on release, so running() below is checked while the work is surely still
    // going.
    std::atomic<bool> release = false;
    int seenAtFinish = -1;
    BackgroundWork work;
    QObject::connect(&work, &BackgroundWork::finished, [&] { seenAtFinish = int(seen.size()); });
    work.start([&](const PostToCaller& post, const CancelFlag&) {
        workerThread = QThread::currentThread();
        while (!release)
            QThread::msleep(1);
        for (int i = 0; i < 100; ++i)
            post([&, i] {
                // One post on a wrong thread makes allOnCaller false for good, so this single flag
                // covers all 100 posts.
                allOnCaller = allOnCaller && QThread::currentThread() == caller;
                seen.append(i);
            });
    });
    // start() did not wait for the work.
    EXPECT_TRUE(work.running());
    release = true;
    ASSERT_TRUE(runUntil([&] { return seenAtFinish >= 0; }));
    EXPECT_FALSE(work.running());
    EXPECT_NE(workerThread.load(), caller);
    EXPECT_TRUE(allOnCaller);
    EXPECT_EQ(seenAtFinish, 100); // finished came after every post
    // value(i, -1) gives -1 for a missing entry, so a lost post fails here as well as one out of
    // order.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen.value(i, -1), i);

    // A failure of the work is kept for the caller.
    BackgroundWork failing;
    bool failed = false;
    QObject::connect(&failing, &BackgroundWork::finished,
                     [&] { failed = failing.takeFailure() != nullptr; });
    failing.start(
        [](const PostToCaller&, const CancelFlag&) { throw failures::permissionDenied(); });
    EXPECT_TRUE(runUntil([&] { return failed; }));

    // Destroyed while it runs: the work sees the cancel flag and is waited for; its late posts
    // are dropped.
    bool latePostRan = false;
    {
        BackgroundWork cancelled;
        std::atomic<bool> started = false;
        cancelled.start([&](const PostToCaller& post, const CancelFlag& cancel) {
            // started lets the scope end only once the work is running, so the destructor meets a
            // running work and not one not yet begun.
            started = true;
            while (!cancel)
                QThread::msleep(1);
            post([&] { latePostRan = true; });
        });
        while (!started)
            QThread::msleep(1);
    }
    // Any post that had reached the queue would run here; latePostRan staying false shows it was
    // dropped.
    QCoreApplication::processEvents();
    EXPECT_FALSE(latePostRan);

    // Reading a file: its text, and the reader's reports shown at the end on this thread.
    test::TestEnv env;
    test::ScriptedInteraction ui;
    const auto readText = [&](const QString& path) {
        QString text;
        bool done = false;
        QObject owner;
        BackgroundWork* read = StartFileRead(
            ui, path,
            [&](QStringList& pieces) {
                for (QString& piece : pieces)
                    text += std::exchange(piece, QString());
            },
            &owner);
        QPointer<BackgroundWork> watched = read;
        QObject::connect(read, &BackgroundWork::finished, [&] { done = true; });
        EXPECT_TRUE(runUntil([&] { return done && watched.isNull(); }))
            << "the read ends and deletes itself";
        return text;
    };
    // The 70000 pieces read back must join to exactly the same text.
    const QString path = env.writeFile("t.txt", QByteArray("x").repeated(70000));
    EXPECT_EQ(readText(path), QString(70000, u'x'));
    EXPECT_TRUE(ui.shown.isEmpty());
    // The first read showed nothing, so the four messages counted next all come from reading the
    // missing file.
    EXPECT_EQ(readText(env.path("missing.txt")), QString());
    EXPECT_EQ(ui.messages().size(), 4);
}
