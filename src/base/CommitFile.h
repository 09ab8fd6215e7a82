#pragma once

#include "Failure.h"

#include <QByteArrayView>
#include <QString>

namespace lumivox {

// A file that appears whole or not at all: every file Lumivox writes goes through here.
//
// The data goes to an unnamed file in the target's folder (O_TMPFILE), which gets a name only
// when it is complete: a kill at any moment leaves nothing. Where the file system has no
// unnamed files, it goes to a short hidden name (".lvx<pid>-<random>.part", short enough for
// any final name) held under a lock; a later writer in that folder removes such names once
// their lock is free, that is once their writer is gone. commit() flushes the data to the disk,
// gives it a short temporary name and renames that over the final name. Destroying the object
// uncommitted leaves nothing.
//
// Every failure is a Failure with the one reason for its errno (ReasonForErrno). An existing
// file its owner may not write is kept and refused as Failure::readOnly(path), when the object
// is made and again at commit().
class CommitFile {
public:
    // Scratch files (the work folder of a run) are not flushed to the disk at commit.
    enum class Durability { Synced, Scratch };

    explicit CommitFile(const QString& path, Durability durability = Durability::Synced);
    ~CommitFile();
    CommitFile(const CommitFile&) = delete;
    CommitFile& operator=(const CommitFile&) = delete;

    const QString& path() const { return path_; }
    int fd() const { return fd_; }
    qint64 written() const { return written_; }

    // Appends all of the bytes, retrying after signals.
    void write(const char* data, qint64 size);
    void write(QByteArrayView bytes) { write(bytes.data(), bytes.size()); }
    // Overwrites bytes at an offset already written (a header filled in at the end).
    void writeAt(qint64 offset, const char* data, qint64 size);

    // Puts the complete file under its name, replacing what was there.
    void commit();
    // Puts the complete file under its name only when no file has that name; false (and the
    // data dropped) when one has.
    bool commitIfMissing();
    // Drops the data; nothing remains.
    void discard() noexcept;

    // Raises what a writer of path would meet before any work: a read-only file in the way
    // (Failure::readOnly), a folder in the way, a name longer than the file system takes.
    static void checkTarget(const QString& path);
    // Removes the hidden names of writers in the folder that are gone. Never raises.
    static void removeLeftovers(const QString& folder);

private:
    void open();
    void openNamed();
    QString temporaryName() const;
    int linkTo(const QString& name); // names the unnamed file; 0 or the errno

    QString path_;
    QString folder_;
    QString named_; // the hidden name when the file system has no unnamed files
    Durability durability_;
    int fd_ = -1;
    qint64 written_ = 0;
    bool committed_ = false;
};

} // namespace lumivox
