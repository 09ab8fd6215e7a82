#pragma once

#include "InputFile.h"
#include "TextDecoder.h"

#include <memory>
#include <QString>
#include <QStringList>

// The program's file-system layer: text streams, file copy and forced delete, and folder
// queries. Failures are raised as lumivox::Failure with the descriptions "File not found",
// "Path not found", "Permission denied" and "Object required".
namespace lumivox::fs {

// Attribute bits derived from the file's metadata.
enum Attribute : int {
    ReadOnly = 1,        // no owner write permission
    Hidden = 2,          // the name starts with "."
    System = 4,          // never set here
    Directory = 16,      // a folder
    Archive = 32,        // every regular file
    ReparsePoint = 1024, // a symbolic link
};

// The attributes of a path; raises "File not found"/"Path not found" when it does not exist.
int attributesOf(const QString& path);

// Raises the Failure for the errno of a failed call on the path (FailureForErrno).
[[noreturn]] void raiseForErrno(int err, const QString& path);

// Reads up to size bytes from fd, fewer only at its end, retrying after signals; raises the
// system's reason for path.
qint64 ReadFull(int fd, char* into, qint64 size, const QString& path);
// Writes all of data to fd, retrying after signals; raises the one reason for the errno
// (FailureForErrno) for path.
void WriteAll(int fd, const char* data, qint64 size, const QString& path);
// Copies what is left of in to out in blocks, every read and write checked as above.
void CopyRest(int in, const QString& inPath, int out, const QString& outPath);

// A text file read as a stream: only a regular file is opened (InputFile), its encoding is
// detected once (TextDecoder) and its text decoded block by block as it is read, so memory
// stays bounded whatever the file's size.
class TextReader {
public:
    static std::unique_ptr<TextReader> open(const QString& path);
    ~TextReader();

    QString read(qsizetype count); // the next count characters, fewer at the end
    // The next line without its terminator (LF, CR LF or CR). A line longer than maxLength
    // comes in parts of maxLength characters (no terminator consumed until the last part).
    QString readLine(qsizetype maxLength = -1);
    bool atEndOfStream();
    void close();
    const TextEncoding& encoding() const { return encoding_; }

private:
    TextReader(InputFile file, const TextEncoding& encoding);
    // Decodes more of the file until count characters are buffered or the file ends.
    void fill(qsizetype count);
    InputFile file_;
    TextEncoding encoding_;
    TextDecoderStream decoder_;
    QString buffer_;
    qsizetype pos_ = 0;
    bool fileEnded_ = false;
};

// A new text file, written as UTF-8 exactly as given; replaces an existing file.
class TextWriter {
public:
    static std::unique_ptr<TextWriter> create(const QString& path);
    ~TextWriter();
    void write(const QString& text);
    void close();

private:
    TextWriter(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    QString path_;
};

// The file object of a path; opening it as a text stream reads it.
class File {
public:
    // Raises for a missing file, and refuses (InputRefused) what is not a regular file.
    static std::unique_ptr<File> get(const QString& path);
    std::unique_ptr<TextReader> openAsTextStream() const { return TextReader::open(path_); }
    const QString& path() const { return path_; }
    qint64 size() const { return size_; } // bytes, when it was got

private:
    File(QString path, qint64 size) : path_(std::move(path)), size_(size) {}
    QString path_;
    qint64 size_ = 0;
};

// A folder: its attributes, whether it is the root, and its subfolders' names in the order
// the file system lists them (symbolic links to folders included; their attributes tell them).
class Folder {
public:
    static Folder get(const QString& path); // raises "Path not found" / "Permission denied"
    int attributes() const { return attributes_; }
    bool isRootFolder() const { return root_; }
    QStringList subFolderNames() const;

private:
    QString path_;
    int attributes_ = 0;
    bool root_ = false;
};

// The one copy: a regular file (opened without blocking) block by block into a new file that
// replaces the destination only when complete (CommitFile). A scratch copy (in a run's own
// folder) is not flushed to the disk.
void copyFile(const QString& source, const QString& destination, bool scratch = false);
// Removes the file (a link itself, never its target). Whether a file may be removed depends on
// its folder alone, so a read-only file goes too and force changes nothing: no permissions are
// ever touched.
void deleteFile(const QString& path, bool force = false);

} // namespace lumivox::fs
