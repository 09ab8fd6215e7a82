#pragma once

#include "FolderWalk.h"

#include <functional>

namespace lumivox {

// Hands a callable to the waiting thread; calls run there in the order they were posted.
using PostToCaller = std::function<void(std::function<void()>)>;

// Runs work on a worker thread while the calling thread waits in a nested event loop, so the
// window stays live. What the work posts runs on the calling thread during the wait, in order,
// and all of it before this returns. When the wait is ended from outside (the program quits),
// the cancel flag is raised and the worker is waited for; posts not yet run are dropped.
// A failure thrown by the work is thrown again here.
void RunWhileWaiting(
    const std::function<void(const PostToCaller& post, const CancelFlag& cancel)>& work);

} // namespace lumivox
