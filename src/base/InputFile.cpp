#include "InputFile.h"

#include "FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivox {

namespace {

// Raises the refusal for a type that is not a regular file.
void refuseType(mode_t mode, const QString& path) {
    if (S_ISDIR(mode))
        throw failures::isFolder(path);
    if (!S_ISREG(mode))
        throw failures::notRegularFile(path);
}

} // namespace

QString InputFileProblem(const QString& path) {
    try {
        InputFile::open(path);
        return QString();
    } catch (const InputRefused& refused) {
        return refused.reason();
    } catch (const Failure& failure) {
        return failure.description();
    }
}

bool ExistsButIsNotRegular(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           !S_ISREG(st.st_mode);
}

InputFile InputFile::open(const QString& path) {
    if (path.isEmpty())
        throw failures::fileNotFound();
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // The type first: opening a named pipe would wait for a writer, a device may never end.
    if (::stat(name.constData(), &st) != 0)
        fs::raiseForErrno(errno, path);
    refuseType(st.st_mode, path);
    // Non-blocking, so that a path swapped for a pipe since the check cannot hang the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        fs::raiseForErrno(errno, path);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        refuseType(st.st_mode, path);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return InputFile(path, fd, qint64(st.st_size));
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

InputFile::~InputFile() {
    close();
}

void InputFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

qint64 InputFile::read(char* buffer, qint64 max) {
    if (fd_ < 0)
        throw failures::objectRequired();
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size_t(max));
        if (n >= 0)
            return qint64(n);
        if (errno != EINTR)
            fs::raiseForErrno(errno, path_);
    }
}

QByteArray InputFile::readAll(qint64 limit, const QString& tooLargeReason) {
    if (size_ > limit)
        throw failures::fileTooLarge(path_, tooLargeReason);
    QByteArray bytes;
    bytes.reserve(qsizetype(size_));
    constexpr qint64 kBlock = 1 << 16;
    char buffer[kBlock];
    for (;;) {
        const qint64 n = read(buffer, kBlock);
        if (n == 0)
            break;
        // The file may have grown since it was opened: the bound holds all the same.
        if (qint64(bytes.size()) + n > limit)
            throw failures::fileTooLarge(path_, tooLargeReason);
        bytes.append(buffer, qsizetype(n));
    }
    return bytes;
}

void InputFile::rewind() {
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
        throw Failure(FailureKind::Other, QStringLiteral("Path/File access error"));
}

} // namespace lumivox
