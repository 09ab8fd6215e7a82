#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace lumivox {

// While it lives, SIGINT, SIGTERM and SIGHUP (a log-out, a closed terminal) no longer end the
// program at once: the signal is noted and `stop` is called from the event loop, so that the
// work can end cleanly. One at a time.
class StopSignals {
public:
    explicit StopSignals(std::function<void()> stop);
    ~StopSignals(); // the former handlers come back
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int received() const; // the signal's number, 0 while none came

private:
    std::function<void()> stop_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace lumivox
