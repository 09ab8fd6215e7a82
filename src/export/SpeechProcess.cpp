#include "SpeechProcess.h"

#include "base/ChildStart.h"
#include "base/Failure.h"
#include "base/FileSystem.h"
#include "MarkFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <QFile>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumivox {

namespace {

constexpr int kWorkerFailed = 3;
constexpr qint64 kMaxChunkBytes = 64 * 1024 * 1024; // chunk files are far smaller

QString readChunkText(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        fs::raiseForErrno(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxChunkBytes) {
        ::close(fd);
        throw Failure(FailureKind::Other, QStringLiteral("Path/File access error"));
    }
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    bytes.truncate(done);
    return QString::fromUtf8(bytes); // chunk files are written as UTF-8
}

} // namespace

std::optional<int> RunSpeechWorkerIfAsked(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], kSpeechWorkerMode) != 0)
        return std::nullopt;
    if (argc != 6 && argc != 7) {
        std::fputs("bad worker arguments\n", stderr);
        return kWorkerFailed;
    }
    // A parent that is gone has nobody to speak for.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    speech::SpeechParams params;
    params.voiceIndex = std::atoi(argv[2]);
    params.volume = std::atoi(argv[3]);
    params.rate = std::atoi(argv[4]);
    try {
        const QString text = readChunkText(QFile::decodeName(argv[5]));
        // The engine's marks of where sentences and words start go to their own file.
        std::unique_ptr<MarkFileWriter> marks;
        if (argc == 7)
            marks = std::make_unique<MarkFileWriter>(QFile::decodeName(argv[6]));
        bool broken = false;
        speech::Synthesize(
            text, params,
            [&](const int16_t* samples, size_t count) {
                broken = !WriteAll(1, reinterpret_cast<const char*>(samples), count * 2);
                return !broken;
            },
            marks ? speech::MarkSink([&](const speech::TextMark& m) { marks->add(m); })
                  : speech::MarkSink());
        if (marks)
            marks->close();
        return broken ? kWorkerFailed : 0;
    } catch (const Failure& f) {
        std::fprintf(stderr, "%s\n", f.description().toUtf8().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return kWorkerFailed;
}

SpeechProcess::SpeechProcess(const speech::SpeechParams& params, const QString& textPath,
                             const QString& errorPath, const QString& marksPath)
    : errorPath_(errorPath) {
    std::vector<QByteArray> args{"/proc/self/exe",
                                 kSpeechWorkerMode,
                                 QByteArray::number(params.voiceIndex),
                                 QByteArray::number(params.volume),
                                 QByteArray::number(params.rate),
                                 QFile::encodeName(textPath)};
    if (!marksPath.isEmpty())
        args.push_back(QFile::encodeName(marksPath));

    const int errorFd = ::open(QFile::encodeName(errorPath).constData(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errorFd < 0)
        fs::raiseForErrno(errno, errorPath);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(errorFd);
        throw Failure(FailureKind::TooLarge, QStringLiteral("Out of memory"));
    }
    const pid_t pid = StartTiedChild(args, {.output = pipeFds[1], .errors = errorFd, .limits = {}});
    ::close(pipeFds[1]);
    ::close(errorFd);
    if (pid < 0) {
        ::close(pipeFds[0]);
        throw Failure(FailureKind::TooLarge, QStringLiteral("Out of memory"));
    }
    pid_ = pid;
    fd_ = pipeFds[0];
}

SpeechProcess::~SpeechProcess() {
    if (pid_ > 0 && !reaped_) {
        kill();
        finish();
    }
    if (fd_ >= 0)
        ::close(fd_);
}

size_t SpeechProcess::read(char* into, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, into, size);
        if (n >= 0)
            return size_t(n);
        if (errno != EINTR)
            fs::raiseForErrno(errno, QStringLiteral("speech"));
    }
}

void SpeechProcess::kill() {
    std::lock_guard lock(mutex_);
    // Until it is reaped the child's id cannot be taken by another process.
    if (pid_ > 0 && !reaped_)
        ::kill(pid_, SIGKILL);
}

QString SpeechProcess::finish() {
    if (pid_ <= 0 || reaped_)
        return QString();
    siginfo_t info{};
    // Waits for the end without reaping, so that kill() never hits a reused id.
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
    QFile log(errorPath_);
    if (log.open(QIODevice::ReadOnly)) {
        // The last line: the engine may have warned about something before failing.
        log.seek(std::max<qint64>(0, log.size() - 4096));
        const QStringList lines =
            QString::fromUtf8(log.read(4096)).split(u'\n', Qt::SkipEmptyParts);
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
