#pragma once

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

// Maps the current errno of a failed call on the path to a Failure.
[[noreturn]] void raiseForErrno(int err, const QString& path);

// A text file read as a whole and decoded with the one text decoder.
class TextReader {
public:
    static std::unique_ptr<TextReader> open(const QString& path);

    QString read(qsizetype count); // the next count characters, fewer at the end
    QString readLine();            // the next line without its terminator (LF, CR LF or CR)
    bool atEndOfStream() const { return pos_ >= text_.size(); }
    void close() { text_.clear(), pos_ = 0; }

private:
    explicit TextReader(QString text) : text_(std::move(text)) {}
    QString text_;
    qsizetype pos_ = 0;
};

// A new text file, written as UTF-8 exactly as given; replaces an existing file.
class TextWriter {
public:
    static std::unique_ptr<TextWriter> create(const QString& path);
    ~TextWriter();
    void write(const QString& text);
    void close();

private:
    explicit TextWriter(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The file object of a path; opening it as a text stream reads it.
class File {
public:
    static std::unique_ptr<File> get(const QString& path); // raises for a missing file
    std::unique_ptr<TextReader> openAsTextStream() const { return TextReader::open(path_); }
    const QString& path() const { return path_; }

private:
    explicit File(QString path) : path_(std::move(path)) {}
    QString path_;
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

void copyFile(const QString& source, const QString& destination); // replaces the destination
void deleteFile(const QString& path, bool force);                 // force: also a read-only file

} // namespace lumivox::fs
