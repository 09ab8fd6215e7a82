#pragma once

#include "FolderWalk.h"

#include <exception>
#include <functional>
#include <QObject>
#include <thread>

namespace lumivox {

// Hands a callable to the thread that started the work; calls run there in the order they
// were posted.
using PostToCaller = std::function<void(std::function<void()>)>;
using BackgroundJob = std::function<void(const PostToCaller& post, const CancelFlag& cancel)>;

// Work on a thread of its own that reports to the thread that started it: start() returns at
// once; what the work posts runs on the starting thread, in order, and finished() follows the
// last of it. Destroying the object raises the cancel flag and waits for the work to see it;
// posts not yet run are dropped then.
class BackgroundWork : public QObject {
    Q_OBJECT
public:
    explicit BackgroundWork(QObject* parent = nullptr);
    ~BackgroundWork() override;

    // Starts the work; one work per object.
    void start(BackgroundJob job);
    void cancel() { cancel_ = true; }
    bool running() const { return running_; }
    // The failure the work threw, if any; taking it clears it.
    std::exception_ptr takeFailure() { return std::exchange(failure_, nullptr); }

signals:
    // Sent on the starting thread after every post has run.
    void finished();

private:
    std::thread thread_;
    CancelFlag cancel_{false};
    std::exception_ptr failure_; // set by the worker before its last post, read after it
    bool running_ = false;
};

} // namespace lumivox
