#pragma once

#include <functional>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace lumivox::test {

// Lets the event loop run for a while (audio plays in real time into the null sink).
inline void runFor(int msecs) {
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds, or a generous limit passes.
inline bool runUntil(const std::function<bool()>& condition, int limitMsecs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < limitMsecs)
        runFor(10);
    return condition();
}

} // namespace lumivox::test
