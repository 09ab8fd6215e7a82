#include "BackgroundWork.h"

#include <exception>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <thread>

namespace lumivox {

void RunWhileWaiting(
    const std::function<void(const PostToCaller& post, const CancelFlag& cancel)>& work) {
    QEventLoop loop;
    // Posts are delivered through this object: once it is gone, late posts are dropped.
    auto receiver = std::make_unique<QObject>();
    QObject* target = receiver.get();
    CancelFlag cancel{false};
    std::exception_ptr failure;

    const PostToCaller post = [target](std::function<void()> call) {
        QMetaObject::invokeMethod(target, std::move(call), Qt::QueuedConnection);
    };
    std::thread worker([&] {
        try {
            work(post, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued after every post, so the loop ends only when they have all run.
        QMetaObject::invokeMethod(
            target, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    cancel = true;
    worker.join();
    receiver.reset();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace lumivox
