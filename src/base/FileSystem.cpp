#include "FileSystem.h"

#include "Failure.h"
#include "PathHelpers.h"
#include "TextDecoder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivox::fs {

namespace {
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QByteArray readAll(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        raiseForErrno(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw failures::permissionDenied();
    }
    QByteArray bytes;
    bytes.reserve(st.st_size > 0 ? qsizetype(st.st_size) : 0);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            raiseForErrno(err, path);
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}
} // namespace

void raiseForErrno(int err, const QString& path) {
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        throw failures::permissionDenied();
    case ENOENT:
        // A missing file in an existing folder is "File not found"; a missing folder on the
        // way is "Path not found".
        if (IsFolder(FolderOf(path)) || FolderOf(path).isEmpty())
            throw failures::fileNotFound();
        throw failures::pathNotFound();
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        throw failures::pathNotFound();
    default:
        throw Failure(75, QStringLiteral("Path/File access error"));
    }
}

int attributesOf(const QString& path) {
    struct stat lst {};
    if (::lstat(native(path).constData(), &lst) != 0)
        raiseForErrno(errno, path);
    int attributes = 0;
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode)) {
        attributes |= ReparsePoint;
        if (::stat(native(path).constData(), &st) != 0)
            st = lst; // a dangling link
    }
    if (S_ISDIR(st.st_mode))
        attributes |= Directory;
    else
        attributes |= Archive;
    if (!(st.st_mode & S_IWUSR))
        attributes |= ReadOnly;
    QString name = FileNameOf(path.endsWith(kSeparator) ? path.chopped(1) : path);
    if (name.startsWith(u'.') && name != QLatin1String(".") && name != QLatin1String(".."))
        attributes |= Hidden;
    return attributes;
}

std::unique_ptr<TextReader> TextReader::open(const QString& path) {
    return std::unique_ptr<TextReader>(new TextReader(decodeText(readAll(path))));
}

QString TextReader::read(qsizetype count) {
    QString piece = text_.mid(pos_, count);
    pos_ += piece.size();
    return piece;
}

QString TextReader::readLine() {
    const qsizetype size = text_.size();
    qsizetype end = pos_;
    const QChar* data = text_.constData();
    while (end < size && data[end] != u'\n' && data[end] != u'\r')
        ++end;
    QString line = text_.mid(pos_, end - pos_);
    if (end < size && data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n')
        end += 2;
    else if (end < size)
        end += 1;
    pos_ = end;
    return line;
}

std::unique_ptr<TextWriter> TextWriter::create(const QString& path) {
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        raiseForErrno(errno, path);
    return std::unique_ptr<TextWriter>(new TextWriter(fd));
}

TextWriter::~TextWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TextWriter::write(const QString& text) {
    if (fd_ < 0)
        throw failures::objectRequired();
    const QByteArray bytes = encodeText(text);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Failure(61, QStringLiteral("Disk full"));
        }
        done += n;
    }
}

void TextWriter::close() {
    if (fd_ >= 0 && ::close(fd_) != 0) {
        fd_ = -1;
        throw Failure(61, QStringLiteral("Disk full"));
    }
    fd_ = -1;
}

std::unique_ptr<File> File::get(const QString& path) {
    struct stat st {};
    if (path.isEmpty())
        throw failures::fileNotFound();
    if (::stat(native(path).constData(), &st) != 0)
        raiseForErrno(errno, path);
    if (S_ISDIR(st.st_mode))
        throw failures::fileNotFound();
    return std::unique_ptr<File>(new File(path));
}

Folder Folder::get(const QString& path) {
    Folder folder;
    folder.path_ = path;
    const int attributes = attributesOf(path);
    if (!(attributes & Directory))
        throw failures::pathNotFound();
    folder.attributes_ = attributes;
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(kSeparator))
        trimmed.chop(1);
    folder.root_ = trimmed == QLatin1String("/");
    return folder;
}

QStringList Folder::subFolderNames() const {
    DIR* dir = ::opendir(native(path_).constData());
    if (!dir)
        raiseForErrno(errno, path_);
    QStringList names;
    const QString base = path_.endsWith(kSeparator) ? path_ : path_ + kSeparator;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
            isDir = IsFolder(base + name);
        if (isDir)
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

void copyFile(const QString& source, const QString& destination) {
    const QByteArray bytes = readAll(source);
    const int fd =
        ::open(native(destination).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        raiseForErrno(errno, destination);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            throw Failure(61, QStringLiteral("Disk full"));
        }
        done += n;
    }
    ::close(fd);
}

void deleteFile(const QString& path, bool force) {
    const QByteArray name = native(path);
    if (::unlink(name.constData()) == 0)
        return;
    const int err = errno;
    if (force && (err == EACCES || err == EPERM)) {
        // A read-only file is made writable and removed; the folder's own rights still rule.
        ::chmod(name.constData(), S_IRUSR | S_IWUSR);
        if (::unlink(name.constData()) == 0)
            return;
    }
    raiseForErrno(err, path);
}

} // namespace lumivox::fs
