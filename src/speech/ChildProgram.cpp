/*
 * Runs one speech program per engine call and talks to it over plain descriptors: the text goes in
 * through an anonymous file rewound to its start, the audio comes out of a pipe read with poll,
 * and standard error is drained into a short rolling buffer whenever it has data. A pidfd, when
 * the kernel provides one, lets finish wait for the exit with a time limit. finish is the one
 * place that reaps the child, and it turns the exit status and the last line of standard error
 * into a message. The destructor kills and reaps a child that was never finished.
 */
#include "ChildProgram.h"

#include "base/ChildStart.h"
#include "base/Failure.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumivox::speech {

namespace {

// Only this many trailing bytes of standard error are kept, which is enough for the last line used
// in a failure message.
constexpr qsizetype kKeptErrorBytes = 4096;

Failure engineFailure(const QString& engine, const QString& why) {
    return Failure(FailureKind::EngineFailed, engine + QStringLiteral(": ") + why);
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

QString FindProgram(const QString& name) {
    if (name.isEmpty())
        return QString();
    const auto runnable = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    // A name with a slash is taken as a path and is not looked up on PATH.
    if (name.contains(u'/'))
        return runnable(name) ? QFileInfo(name).absoluteFilePath() : QString();
    for (const QString& dir : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts)) {
        const QString path = QDir(dir).filePath(name);
        if (runnable(path))
            return path;
    }
    return QString();
}

ChildProgram::ChildProgram(const QString& engine, const QString& program,
                           const QStringList& arguments, const QByteArray& input)
    : engine_(engine) {
    const QString path = FindProgram(program);
    if (path.isEmpty())
        throw engineFailure(engine,
                            QStringLiteral("the program \"%1\" is not installed").arg(program));
    std::vector<QByteArray> args{QFile::encodeName(path)};
    for (const QString& a : arguments)
        args.push_back(a.toUtf8());

    // The whole input is written before the child starts. The lseek back to 0 is needed because
    // the child inherits this descriptor's offset, and without it the child would read from the
    // end and see nothing.
    int in = ::memfd_create("lumivox-speech-input", MFD_CLOEXEC);
    if (in < 0 || !WriteAll(in, input.constData(), size_t(input.size())) ||
        ::lseek(in, 0, SEEK_SET) != 0) {
        closeFd(in);
        throw engineFailure(engine, QStringLiteral("its text could not be handed over"));
    }
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        closeFd(in);
        throw failures::classNotRegistered();
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        closeFd(in);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        throw failures::classNotRegistered();
    }
    // The child also dies with the thread that started it.
    const pid_t pid = StartTiedChild(
        args, {.input = in, .output = outPipe[1], .errors = errPipe[1], .limits = {}});
    ::close(in);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        throw engineFailure(engine, QStringLiteral("the program could not be started"));
    }
    pid_ = pid;
    // This can fail and leave -1; finish then kills the child instead of waiting for it to exit.
    pidFd_ = int(::syscall(SYS_pidfd_open, pid, 0));
    out_ = outPipe[0];
    err_ = errPipe[0];
}

ChildProgram::~ChildProgram() {
    // finish reaps the child, so no zombie is left behind; after an earlier finish it returns at
    // once.
    if (!reaped_) {
        kill();
        finish(5000);
    }
    closeFd(out_);
    closeFd(err_);
    closeFd(pidFd_);
}

void ChildProgram::kill() {
    // Until it is reaped the child's id cannot be taken by another process.
    if (pid_ > 0 && !reaped_)
        ::kill(pid_, SIGKILL);
}

void ChildProgram::keepErrors(int fd) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // At end of file, or on any error other than EINTR, the error pipe is closed. An interrupted
    // read leaves it open for the next poll.
    if (n <= 0) {
        if (n == 0 || errno != EINTR)
            closeFd(err_);
        return;
    }
    errors_.append(buffer, n);
    // The oldest bytes are dropped: 4000 held plus 200 read keeps the last 4096, removing the
    // first 104.
    if (errors_.size() > kKeptErrorBytes)
        errors_.remove(0, errors_.size() - kKeptErrorBytes);
}

size_t ChildProgram::read(char* into, size_t size, int quietMs) {
    for (;;) {
        if (out_ < 0)
            return 0;
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // Standard error is watched along with the output, so a program that writes a lot of
        // errors cannot fill that pipe and stall before producing sound.
        const int n = ::poll(fds, err_ >= 0 ? 2 : 1, quietMs);
        if (n < 0 && errno == EINTR)
            continue;
        // A timeout (0) and any poll error other than EINTR both kill the child. With quietMs
        // 30000 the message says 30 seconds.
        if (n <= 0) {
            kill();
            throw engineFailure(engine_, QStringLiteral("the program gave no sound for %1 "
                                                        "seconds and was stopped")
                                             .arg(quietMs / 1000));
        }
        if (err_ >= 0 && fds[1].revents)
            keepErrors(err_);
        if (fds[0].revents) {
            const ssize_t got = ::read(out_, into, size);
            if (got > 0)
                return size_t(got);
            // Once the output is closed, every later call returns 0 straight away at the top of
            // the loop.
            if (got == 0 || errno != EINTR) {
                closeFd(out_);
                return 0;
            }
        }
    }
}

bool ChildProgram::readExactly(char* into, size_t size, int quietMs) {
    while (size > 0) {
        const size_t n = read(into, size, quietMs);
        if (n == 0)
            return false;
        into += n;
        size -= n;
    }
    return true;
}

QString ChildProgram::finish(int waitMs) {
    if (pid_ <= 0 || reaped_)
        return QString();
    closeFd(out_); // a program still writing gets a broken pipe
    // Its last errors, then its end, each within the wait.
    while (err_ >= 0) {
        pollfd fd{err_, POLLIN, 0};
        if (::poll(&fd, 1, waitMs) <= 0)
            break;
        keepErrors(err_);
    }
    // The pidfd becomes readable when the child exits; if it has not exited within waitMs, it is
    // killed, so the waitpid below cannot block for long.
    if (pidFd_ >= 0) {
        pollfd fd{pidFd_, POLLIN, 0};
        if (::poll(&fd, 1, waitMs) <= 0)
            kill();
    } else {
        kill();
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return QString();
    // Only the last non-empty line of standard error is used, with its whitespace simplified and
    // cut to 200 characters.
    const QList<QByteArray> lines = errors_.trimmed().split('\n');
    const QString last =
        QString::fromUtf8(lines.isEmpty() ? QByteArray() : lines.last()).simplified().left(200);
    QString why;
    // Exit code 127 with nothing on standard error is reported as a start failure rather than as
    // an exit code.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && errors_.isEmpty())
        why = QStringLiteral("the program could not be started");
    else if (WIFSIGNALED(status))
        why = QStringLiteral("the program stopped unexpectedly (signal %1)").arg(WTERMSIG(status));
    else
        why = QStringLiteral("the program failed (exit code %1)").arg(WEXITSTATUS(status));
    if (!last.isEmpty())
        why += QStringLiteral(": ") + last;
    return engine_ + QStringLiteral(": ") + why;
}

} // namespace lumivox::speech
