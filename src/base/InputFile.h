#pragma once

#include "Failure.h"

#include <QByteArray>
#include <QString>
#include <utility>

// Reading a file the user named, safely: only a regular file (after following the links the
// user gave) is ever opened, so open() never blocks on a named pipe or a device and no read
// runs on without end. Every reader of user files goes through here.
namespace lumivox {

// Why the path cannot be read as a text file, as a short reason that follows the path in a
// message ("is a folder", "is not a regular file", "File not found", "Permission denied", ...);
// empty when it is a regular file that can be opened. Never raises, never blocks.
QString InputFileProblem(const QString& path);

// True when the path names something that exists but is no regular file (a folder, a pipe,
// a device, a socket): such a path is refused wherever a text file is expected.
bool ExistsButIsNotRegular(const QString& path);

// A refusal of a path that exists but cannot be read as a text file. Its description is a
// whole sentence naming the path; reason() is the part after the path.
class InputRefused : public Failure {
public:
    InputRefused(FailureKind kind, const QString& path, const QString& reason)
        : Failure(kind, path + u' ' + reason), reason_(reason) {}
    const QString& reason() const { return reason_; }

private:
    QString reason_;
};

namespace failures {
inline InputRefused isFolder(const QString& path) {
    return {FailureKind::NotRegularFile, path, QStringLiteral("is a folder")};
}
inline InputRefused notRegularFile(const QString& path) {
    return {FailureKind::NotRegularFile, path, QStringLiteral("is not a regular file")};
}
inline InputRefused fileTooLarge(const QString& path, const QString& reason) {
    return {FailureKind::TooLarge, path, reason};
}
} // namespace failures

// An open regular file. open() checks the type before opening (and again on the opened file,
// in case the path changed in between) and opens without blocking.
class InputFile {
public:
    // Raises "File not found", "Path not found", "Permission denied", or InputRefused.
    static InputFile open(const QString& path);
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    const QString& path() const { return path_; }
    qint64 size() const { return size_; } // the size when it was opened

    // Up to max bytes into buffer; 0 at the end. Raises on a read error.
    qint64 read(char* buffer, qint64 max);
    // The whole file; raises InputRefused with tooLargeReason when it holds more than limit
    // bytes, without reading beyond limit + 1 bytes.
    QByteArray readAll(qint64 limit, const QString& tooLargeReason);
    void rewind();
    void close();
    // Hands the open descriptor to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }

private:
    InputFile(QString path, int fd, qint64 size) : path_(std::move(path)), fd_(fd), size_(size) {}
    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
};

} // namespace lumivox
