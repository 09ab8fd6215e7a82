#include "SpeechProcess.h"

#include "base/ChildStart.h"
#include "base/Failure.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <QStringList>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumivox {

namespace {

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

SpeechProcess::SpeechProcess() {
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    // What the process writes on standard error stays in memory, emptied before each chunk.
    errors_ = ::memfd_create("lumivox-speech-errors", MFD_CLOEXEC);
    if (errors_ < 0 || ::fcntl(errors_, F_SETFL, O_APPEND) != 0 ||
        ::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        const int error = errno;
        for (int* fd : {&toChild[0], &toChild[1], &fromChild[0], &fromChild[1], &errors_})
            closeFd(*fd);
        throw FailureForErrno(error, QString());
    }
    const pid_t pid = StartTiedChild(
        {"/proc/self/exe", kSpeechWorkerMode},
        {.input = toChild[0], .output = fromChild[1], .errors = errors_, .limits = {}});
    const int startError = errno;
    closeFd(toChild[0]);
    closeFd(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    if (pid < 0) {
        closeFd(input_);
        closeFd(output_);
        closeFd(errors_);
        throw FailureForErrno(startError, QString());
    }
    // A message to a process that does not read is refused, never waited on.
    ::fcntl(input_, F_SETFL, O_NONBLOCK);
    pid_ = pid;
    reader_ = LineReader(output_);
}

SpeechProcess::~SpeechProcess() {
    if (pid_ > 0 && !reaped_) {
        kill();
        finish();
    }
    closeFd(input_);
    closeFd(output_);
    closeFd(errors_);
}

bool SpeechProcess::send(const QByteArray& line) {
    // Messages are a few bytes and the process reads them before it needs more: the pipe
    // never fills, so a short write means the process is broken.
    for (;;) {
        const ssize_t n = ::write(input_, line.constData(), size_t(line.size()));
        if (n < 0 && errno == EINTR)
            continue;
        return n == line.size();
    }
}

std::optional<QByteArray> SpeechProcess::readLine() {
    return reader_.next();
}

void SpeechProcess::kill() {
    std::lock_guard lock(mutex_);
    // Until it is reaped the process's id cannot be taken by another one.
    if (pid_ > 0 && !reaped_)
        ::kill(pid_, SIGKILL);
}

void SpeechProcess::clearErrors() {
    if (errors_ >= 0 && ::ftruncate(errors_, 0) != 0) {
        // A log that cannot be emptied only keeps older lines; the last one still wins.
    }
}

QString SpeechProcess::finish() {
    if (pid_ <= 0 || reaped_)
        return QString();
    // Its output has ended, so it has ended or is about to; a process that closed its output
    // and lives on is ended here, so the wait below is short.
    siginfo_t info{};
    info.si_pid = 0;
    while (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT | WNOHANG) != 0 && errno == EINTR) {
    }
    if (info.si_pid == 0)
        kill();
    while (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(mutex_);
        reaped_ = true;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return QString();
    QString reason;
    struct stat st {};
    if (errors_ >= 0 && ::fstat(errors_, &st) == 0 && st.st_size > 0) {
        // The last line: the engine may have warned about something before failing.
        QByteArray tail(qsizetype(std::min<off_t>(st.st_size, 4096)), '\0');
        const ssize_t n =
            ::pread(errors_, tail.data(), size_t(tail.size()), st.st_size - off_t(tail.size()));
        tail.truncate(std::max<qsizetype>(0, n));
        const QStringList lines = QString::fromUtf8(tail).split(u'\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            reason = lines.last().trimmed();
    }
    if (WIFSIGNALED(status) && reason.isEmpty())
        reason = QStringLiteral("The speech engine stopped unexpectedly (signal %1)")
                     .arg(WTERMSIG(status));
    if (reason.isEmpty())
        reason = QStringLiteral("The speech engine failed (exit code %1)").arg(WEXITSTATUS(status));
    return reason;
}

} // namespace lumivox
