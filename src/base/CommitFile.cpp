#include "CommitFile.h"

#include "PathHelpers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivox {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// The hidden names of writers: ".lvx<pid>-<8 hex>.part", and the ".lvx<8 hex>.part" of
// earlier versions, which held no lock.
const QRegularExpression& leftoverPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^\\.lvx(?:(\\d+)-)?[0-9a-f]{8}\\.part$"));
    return pattern;
}

// A name of an earlier version is taken for gone once it has not changed for this long.
constexpr time_t kUnlockedLeftoverSeconds = 3600;

// The unnamed file of O_TMPFILE can be switched off to try the named way on any file system.
bool unnamedFilesWanted() {
    return qEnvironmentVariableIsEmpty("LUMIVOX_NO_UNNAMED_FILES");
}

// Folders already cleaned by this process.
std::mutex cleanedMutex;
QSet<QString> cleanedFolders;

void cleanOnce(const QString& folder) {
    {
        std::lock_guard lock(cleanedMutex);
        if (cleanedFolders.contains(folder))
            return;
        cleanedFolders.insert(folder);
    }
    CommitFile::removeLeftovers(folder);
}

void syncFolder(const QString& folder) {
    const int dir = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Where the data goes for path: the target of a symbolic link, so that the link stays.
QString resolvedTarget(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* real = ::realpath(native(path).constData(), nullptr);
    if (!real)
        return path; // a dangling link is replaced by the file
    const QString resolved = QFile::decodeName(real);
    std::free(real);
    return resolved;
}

} // namespace

void CommitFile::checkTarget(const QString& path) {
    if (native(FileNameOf(path)).size() > NAME_MAX)
        throw Failure::nameTooLong(path);
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0)
        return; // nothing in the way; the folder's own faults show when the file is opened
    if (S_ISDIR(st.st_mode))
        throw Failure(FailureKind::NotRegularFile, path + QStringLiteral(" is a folder"), path);
    // The owner took the write permission away, or the file is someone else's: kept.
    if (!(st.st_mode & S_IWUSR) || ::access(native(path).constData(), W_OK) != 0)
        throw Failure::readOnly(path);
}

CommitFile::CommitFile(const QString& path, Durability durability)
    : path_(resolvedTarget(path)), durability_(durability) {
    checkTarget(path_);
    folder_ = FolderOf(path_);
    if (folder_.isEmpty())
        folder_ = QStringLiteral(".");
    cleanOnce(folder_);
    open();
}

CommitFile::~CommitFile() {
    discard();
}

void CommitFile::open() {
    // A replaced file keeps its permissions; a new one gets the usual ones.
    struct stat old {};
    const bool replacing = ::stat(native(path_).constData(), &old) == 0 && S_ISREG(old.st_mode);
    const mode_t mode = replacing ? (old.st_mode & 07777) : 0666;
    if (unnamedFilesWanted()) {
        fd_ = ::open(native(folder_).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            throw FailureForErrno(errno, path_);
    }
    if (fd_ < 0)
        openNamed();
    if (replacing)
        ::fchmod(fd_, mode); // the process's umask narrowed it
    // The lock says the writer lives, also in the moment the file has a temporary name.
    ::flock(fd_, LOCK_EX | LOCK_NB);
}

QString CommitFile::temporaryName() const {
    return folder_ + QStringLiteral("/.lvx%1-%2.part")
                         .arg(qint64(::getpid()))
                         .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
}

void CommitFile::openNamed() {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = temporaryName();
        fd_ = ::open(native(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            named_ = name;
            return;
        }
        if (errno != EEXIST)
            throw FailureForErrno(errno, path_);
    }
    throw FailureForErrno(EEXIST, path_);
}

void CommitFile::write(const char* data, qint64 size) {
    if (fd_ < 0)
        throw failures::objectRequired();
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FailureForErrno(errno, path_);
        done += n;
    }
    written_ += size;
}

void CommitFile::writeAt(qint64 offset, const char* data, qint64 size) {
    if (fd_ < 0)
        throw failures::objectRequired();
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FailureForErrno(errno, path_);
        done += n;
    }
}

int CommitFile::linkTo(const QString& name) {
    // Through /proc, which needs no privilege; AT_EMPTY_PATH where /proc is missing.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native(name).constData(),
                 AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int err = errno;
    if (err == ENOENT && ::linkat(fd_, "", AT_FDCWD, native(name).constData(), AT_EMPTY_PATH) == 0)
        return 0;
    return err;
}

void CommitFile::commit() {
    if (fd_ < 0 || committed_)
        throw failures::objectRequired();
    try {
        if (durability_ == Durability::Synced && ::fsync(fd_) != 0)
            throw FailureForErrno(errno, path_);
        // Protected while the data was written: kept all the same.
        checkTarget(path_);
        QString temporary = named_;
        if (temporary.isEmpty()) {
            for (int attempt = 0; temporary.isEmpty(); ++attempt) {
                temporary = temporaryName();
                const int err = linkTo(temporary);
                if (err != 0 && (attempt >= 16 || err != EEXIST))
                    throw FailureForErrno(err, path_);
                if (err != 0)
                    temporary.clear();
            }
            named_ = temporary; // removed by discard() should the rename fail
        }
        if (::rename(native(temporary).constData(), native(path_).constData()) != 0)
            throw FailureForErrno(errno, path_);
        named_.clear();
        committed_ = true;
        const int fd = std::exchange(fd_, -1);
        const bool closed = ::close(fd) == 0;
        if (durability_ == Durability::Synced)
            syncFolder(folder_);
        else if (!closed)
            throw FailureForErrno(errno, path_);
    } catch (...) {
        discard();
        throw;
    }
}

bool CommitFile::commitIfMissing() {
    if (fd_ < 0 || committed_)
        throw failures::objectRequired();
    try {
        if (durability_ == Durability::Synced && ::fsync(fd_) != 0)
            throw FailureForErrno(errno, path_);
        // A new name only: linking fails when a file is there, with no moment of doubt.
        int err = 0;
        if (named_.isEmpty())
            err = linkTo(path_);
        else if (::link(native(named_).constData(), native(path_).constData()) != 0)
            err = errno;
        if (err == EEXIST) {
            discard();
            return false;
        }
        if (err != 0)
            throw FailureForErrno(err, path_);
        committed_ = true;
        discard(); // drops the hidden name and the descriptor; the file stays under its name
        if (durability_ == Durability::Synced)
            syncFolder(folder_);
        return true;
    } catch (...) {
        discard();
        throw;
    }
}

void CommitFile::discard() noexcept {
    if (!named_.isEmpty()) {
        ::unlink(native(named_).constData());
        named_.clear();
    }
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

void CommitFile::removeLeftovers(const QString& folder) {
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QRegularExpressionMatch match =
            leftoverPattern().match(QFile::decodeName(entry->d_name));
        if (!match.hasMatch())
            continue;
        const int fd = ::openat(dirFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st {};
        bool gone = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (gone && match.capturedLength(1) > 0)
            gone = ::flock(fd, LOCK_EX | LOCK_NB) == 0; // free: its writer has ended
        else if (gone)
            gone = ::time(nullptr) - st.st_mtime > kUnlockedLeftoverSeconds;
        // Still the same file under that name (not replaced meanwhile) before it goes.
        struct stat now {};
        if (gone && ::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_ino == st.st_ino && now.st_dev == st.st_dev)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace lumivox
