#include "BackgroundWork.h"

#include <exception>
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

} // namespace lumivox
