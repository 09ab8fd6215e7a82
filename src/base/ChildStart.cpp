#include "ChildStart.h"

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace lumivox {

pid_t StartTiedChild(const std::vector<QByteArray>& args, const ChildSetup& setup) {
    // Everything the child needs is made before fork: after it, only exec-safe calls.
    std::vector<QByteArray> copies = args;
    std::vector<char*> argv;
    for (QByteArray& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the line above took effect.
    if (::getppid() != parent)
        ::_exit(127);
    for (const ChildSetup::Limit& limit : setup.limits)
        ::setrlimit(limit.resource, &limit.value);
    if (setup.input >= 0)
        ::dup2(setup.input, 0);
    if (setup.output >= 0)
        ::dup2(setup.output, 1);
    if (setup.errors >= 0)
        ::dup2(setup.errors, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace lumivox
