#include "RunFolder.h"

#include "base/Failure.h"
#include "base/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivox {

namespace {

// A folder without a lock file is someone's run between its mkdtemp and its lock, unless it is
// older than this.
constexpr time_t kUnlockedGraceSeconds = 60;

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

bool ownerIsGone(const QString& folder, const struct stat& st) {
    const int fd = ::open(native(folder + u'/' + QLatin1String(RunFolder::kLockName)).constData(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT && std::time(nullptr) - st.st_mtime > kUnlockedGraceSeconds;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd); // also lets go of the lock just taken
    return free;
}

} // namespace

QString TempFolderMessage(const QString& temp, const QString& reason) {
    // The variable the folder came from (TEMP before TMPDIR); TMPDIR, the usual one on Linux,
    // when the default /tmp was used.
    const char* variable = !qEnvironmentVariableIsEmpty("TEMP") ? "TEMP" : "TMPDIR";
    return QStringLiteral("The temporary folder %1 cannot be used: %2. Set %3 to a folder you "
                          "can write to and try again.")
        .arg(temp, reason, QString::fromLatin1(variable));
}

int RunFolder::removeAbandoned(const QString& temp) {
    int removed = 0;
    const QStringList names =
        QDir(temp).entryList({QLatin1String(kPrefix) + u'*'},
                             QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString folder = temp + u'/' + name;
        struct stat st {};
        if (::lstat(native(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid())
            continue;
        if (ownerIsGone(folder, st) && QDir(folder).removeRecursively())
            ++removed;
    }
    return removed;
}

std::unique_ptr<RunFolder> RunFolder::make(const QString& temp) {
    struct stat st {};
    if (::stat(native(temp).constData(), &st) != 0)
        throw Failure(FailureKind::PathNotFound, errno == ENOENT ? QStringLiteral("it does not exist")
                                          : QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        throw Failure(FailureKind::PathNotFound, QStringLiteral("it is not a folder"));
    removeAbandoned(temp);
    QByteArray pattern = native(temp + u'/' + QLatin1String(kPrefix) + QStringLiteral("XXXXXX"));
    // mkdtemp makes the folder with mode 0700: other users cannot read or plant files there.
    if (!::mkdtemp(pattern.data())) {
        throw FailureForErrno(errno, temp);
    }
    const QString path = QFile::decodeName(pattern);
    const int fd = ::open(native(path + u'/' + QLatin1String(kLockName)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        QDir(path).removeRecursively();
        throw FailureForErrno(err, path);
    }
    return std::unique_ptr<RunFolder>(new RunFolder(path, fd));
}

RunFolder::~RunFolder() {
    QDir(path_).removeRecursively();
    ::close(lockFd_);
}

} // namespace lumivox
