/*
 * Routes SIGINT, SIGTERM and SIGHUP through a self-pipe. The handler only stores the number and
 * writes one byte, and a socket notifier on the read end runs the stop callback from the event
 * loop. The previous dispositions are saved and restored by the destructor.
 */
#include "StopSignals.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <QSocketNotifier>
#include <unistd.h>

namespace lumivox {

namespace {

int wakePipe[2] = {-1, -1};
std::atomic<int> lastSignal{0};
struct sigaction formerInt, formerTerm, formerHup;

void onSignal(int number) {
    // Only an atomic store and a write to the non-blocking pipe happen here; with the pipe full
    // the write fails harmlessly.
    lastSignal.store(number);
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], &byte, 1);
}

} // namespace

StopSignals::StopSignals(std::function<void()> stop) : stop_(std::move(stop)) {
    lastSignal.store(0);
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default effect
    notifier_ = std::make_unique<QSocketNotifier>(wakePipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char bytes[16];
        // Drains all pending bytes so the notifier does not fire again for signals already
        // handled.
        while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
        if (stop_)
            stop_();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &formerInt);
    ::sigaction(SIGTERM, &action, &formerTerm);
    ::sigaction(SIGHUP, &action, &formerHup);
}

StopSignals::~StopSignals() {
    // Without a notifier no handlers were installed, so there is nothing to restore.
    if (!notifier_)
        return;
    ::sigaction(SIGINT, &formerInt, nullptr);
    ::sigaction(SIGTERM, &formerTerm, nullptr);
    ::sigaction(SIGHUP, &formerHup, nullptr);
    notifier_.reset();
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
}

int StopSignals::received() const {
    return lastSignal.load();
}

} // namespace lumivox
