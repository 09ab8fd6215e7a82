#include "BackgroundWork.h"

#include <exception>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <thread>

namespace lumivox {

BackgroundWork::BackgroundWork(QObject* parent) : QObject(parent) {}

BackgroundWork::~BackgroundWork() {
    cancel_ = true;
    if (thread_.joinable())
        thread_.join();
}

void BackgroundWork::start(BackgroundJob job) {
    if (running_ || thread_.joinable())
        return;
    running_ = true;
    const PostToCaller post = [this](std::function<void()> call) {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    };
    thread_ = std::thread([this, post, job = std::move(job)] {
        std::exception_ptr failure;
        try {
            job(post, cancel_);
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued after every post, so finished() comes after them all.
        post([this, failure] {
            if (thread_.joinable())
                thread_.join(); // the worker has nothing left to do but end
            failure_ = failure;
            running_ = false;
            emit finished();
        });
    });
}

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
