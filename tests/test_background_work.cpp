#include "base/Failure.h"
#include "input/BackgroundWork.h"
#include "input/TextLoading.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>

using namespace lumivox;

TEST(BackgroundWork, PostsRunOnTheCallingThreadInOrderBeforeTheWaitEnds) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QThread* caller = QThread::currentThread();
    QList<int> seen;
    bool allOnCaller = true;
    QThread* workerThread = nullptr;
    RunWhileWaiting([&](const PostToCaller& post, const CancelFlag&) {
        workerThread = QThread::currentThread();
        for (int i = 0; i < 100; ++i)
            post([&, i] {
                allOnCaller = allOnCaller && QThread::currentThread() == caller;
                seen.append(i);
            });
    });
    EXPECT_NE(workerThread, caller);
    EXPECT_TRUE(allOnCaller);
    ASSERT_EQ(seen.size(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);

    // A failure of the work reaches the caller.
    EXPECT_THROW(RunWhileWaiting([](const PostToCaller&, const CancelFlag&) {
                     throw failures::permissionDenied();
                 }),
                 Failure);

    // Reading a file: its text, and the reader's reports shown afterwards on this thread.
    test::TestEnv env;
    test::ScriptedInteraction ui;
    const QString path = env.writeFile("t.txt", QByteArray("x").repeated(70000));
    EXPECT_EQ(ReadTextWhileWaiting(ui, path), QString(70000, u'x'));
    EXPECT_TRUE(ui.shown.isEmpty());
    EXPECT_EQ(ReadTextWhileWaiting(ui, env.path("missing.txt")), QString());
    EXPECT_EQ(ui.messages().size(), 4);
}
