/*
 * Wraps the POSIX file calls. Full reads and writes retry on EINTR and turn errno into a Failure.
 * Attributes come from lstat and stat. TextReader decodes on demand, TextWriter writes encoded
 * text directly to the file, and File, Folder, copy and delete helpers sit on top.
 * TextReader::open picks the encoding in one pass and rewinds; fill() then decodes blocks into
 * buffer_, with pos_ marking what has been handed out. read, readLine and atEndOfStream all go
 * through fill.
 */
#include "FileSystem.h"

#include "CommitFile.h"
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

} // namespace

void raiseForErrno(int err, const QString& path) {
    throw FailureForErrno(err, path);
}

// Returns less than size only at end of file; an empty file gives 0.
qint64 ReadFull(int fd, char* into, qint64 size, const QString& path) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, into + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            raiseForErrno(errno, path);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Either writes every byte or raises; a partial write continues from done.
void WriteAll(int fd, const char* data, qint64 size, const QString& path) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            raiseForErrno(errno, path);
        done += n;
    }
}

// Copies in 64 KiB blocks, and a short block marks the end. For 70000 bytes it writes 65536, then
// 4464, then stops.
void CopyRest(int in, const QString& inPath, int out, const QString& outPath) {
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = ReadFull(in, block.data(), block.size(), inPath);
        WriteAll(out, block.constData(), n, outPath);
        if (n < block.size())
            return;
    }
}

// A link adds ReparsePoint and is followed; a dangling link keeps its own lstat data. A folder
// gets Directory and anything else Archive. Missing owner write permission gives ReadOnly, and a
// leading dot gives Hidden, except for "." and "..".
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
    // The trailing separator is dropped first, so "/home/u/.cfg/" gives ".cfg", which is Hidden.
    QString name = FileNameOf(path.endsWith(kSeparator) ? path.chopped(1) : path);
    if (name.startsWith(u'.') && name != QLatin1String(".") && name != QLatin1String(".."))
        attributes |= Hidden;
    return attributes;
}

namespace {
constexpr qint64 kReadBlock = 1 << 16;
// Decoded characters kept ahead of the reader.
constexpr qsizetype kDecodeAhead = 1 << 16;
} // namespace

std::unique_ptr<TextReader> TextReader::open(const QString& path) {
    InputFile file = InputFile::open(path);
    // One pass to decide the encoding: the first bytes for the patterns and the detection
    // library, all bytes for the UTF-8 test. Memory stays at one sample whatever the size.
    QByteArray sample;
    Utf8Validator utf8;
    char block[kReadBlock];
    for (;;) {
        const qint64 n = file.read(block, kReadBlock);
        if (n == 0)
            break;
        const QByteArrayView bytes(block, qsizetype(n));
        if (sample.size() < kDetectionSampleBytes)
            sample.append(
                bytes.first(std::min(bytes.size(), kDetectionSampleBytes - sample.size())));
        utf8.add(bytes);
        // Once the bytes are invalid UTF-8 and the sample is full, more bytes cannot change the
        // choice.
        if (!utf8.valid() && sample.size() >= kDetectionSampleBytes)
            break; // nothing further changes the decision
    }
    // Rewinds so the reader starts at byte 0 with the chosen encoding.
    file.rewind();
    const TextEncoding encoding = DetectTextEncoding(sample, utf8.valid());
    return std::unique_ptr<TextReader>(new TextReader(std::move(file), encoding));
}

TextReader::TextReader(InputFile file, const TextEncoding& encoding)
    : file_(std::move(file)), encoding_(encoding), decoder_(encoding) {}

TextReader::~TextReader() = default;

void TextReader::fill(qsizetype count) {
    // Drops characters already handed out once pos_ reaches kDecodeAhead or half the buffer. A
    // buffer of 100000 characters with pos_ at 50000 is cut to 50000, so memory does not grow with
    // the file.
    if (pos_ > 0 && (pos_ >= kDecodeAhead || pos_ * 2 >= buffer_.size())) {
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    char block[kReadBlock];
    // Decodes until count characters are ahead or the file ends. At the end, the decoder's
    // held-back bytes are flushed and the file is closed.
    while (!fileEnded_ && buffer_.size() - pos_ < count) {
        const qint64 n = file_.read(block, kReadBlock);
        if (n == 0) {
            fileEnded_ = true;
            buffer_ += decoder_.finish();
            file_.close();
            break;
        }
        buffer_ += decoder_.decode(QByteArrayView(block, qsizetype(n)));
    }
}

bool TextReader::atEndOfStream() {
    if (pos_ < buffer_.size())
        return false;
    fill(1);
    return pos_ >= buffer_.size();
}

QString TextReader::read(qsizetype count) {
    fill(count);
    // Near the end this may return fewer than count characters, and pos_ moves by the real length.
    QString piece = buffer_.mid(pos_, count);
    pos_ += piece.size();
    return piece;
}

QString TextReader::readLine(qsizetype maxLength) {
    qsizetype end = pos_;
    for (;;) {
        const QChar* data = buffer_.constData();
        const qsizetype size = buffer_.size();
        while (end < size && data[end] != u'\n' && data[end] != u'\r')
            ++end;
        // When maxLength characters come before a terminator, exactly that many are returned and
        // the rest waits for the next call.
        if (maxLength >= 0 && end - pos_ >= maxLength) {
            QString part = buffer_.mid(pos_, maxLength);
            pos_ += maxLength;
            return part;
        }
        // A terminator found, with the character after a CR at hand (CR LF is one).
        if (end < size && (data[end] == u'\n' || end + 1 < size || fileEnded_))
            break;
        if (fileEnded_)
            break;
        const qsizetype scanned = end - pos_;
        // fill may compact the buffer and reset pos_ to 0, so the scan offset is kept relative to
        // pos_ and restored afterwards.
        fill(buffer_.size() - pos_ + kDecodeAhead);
        end = pos_ + scanned;
    }
    const QChar* data = buffer_.constData();
    const qsizetype size = buffer_.size();
    QString line = buffer_.mid(pos_, end - pos_);
    // CR LF is consumed as one terminator, a lone CR or LF as one; the returned line never
    // contains it.
    if (end < size && data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n')
        end += 2;
    else if (end < size)
        end += 1;
    pos_ = end;
    return line;
}

void TextReader::close() {
    file_.close();
    buffer_.clear();
    pos_ = 0;
    // After close, atEndOfStream is true and read returns empty text.
    fileEnded_ = true;
}

std::unique_ptr<TextWriter> TextWriter::create(const QString& path) {
    // Writes straight to the final name, truncating any existing file, with mode 0644 before the
    // umask.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        raiseForErrno(errno, path);
    return std::unique_ptr<TextWriter>(new TextWriter(fd, path));
}

TextWriter::~TextWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TextWriter::write(const QString& text) {
    if (fd_ < 0)
        throw failures::objectRequired();
    const QByteArray bytes = encodeText(text);
    WriteAll(fd_, bytes.constData(), bytes.size(), path_);
}

void TextWriter::close() {
    // fd_ is set to -1 before close runs, so the destructor never closes it a second time, even
    // when close fails.
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0)
        raiseForErrno(errno, path_);
}

std::unique_ptr<File> File::get(const QString& path) {
    // Opened and closed again: a missing file, a folder, a pipe or a device is refused here.
    const qint64 size = InputFile::open(path).size();
    return std::unique_ptr<File>(new File(path, size));
}

Folder Folder::get(const QString& path) {
    Folder folder;
    folder.path_ = path;
    const int attributes = attributesOf(path);
    if (!(attributes & Directory))
        throw failures::pathNotFound();
    folder.attributes_ = attributes;
    QString trimmed = path;
    // Trailing separators are removed but one character always stays, so both "/" and "//" count
    // as the root.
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
        // An unknown type or a link is decided by IsFolder on the full path.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
            isDir = IsFolder(base + name);
        if (isDir)
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

void copyFile(const QString& source, const QString& destination, bool scratch) {
    InputFile input = InputFile::open(source);
    CommitFile output(destination,
                      scratch ? CommitFile::Durability::Scratch : CommitFile::Durability::Synced);
    char block[kReadBlock];
    // Reads until read returns 0. An exception before commit leaves the destination untouched,
    // since the CommitFile is destroyed uncommitted.
    for (qint64 n = input.read(block, kReadBlock); n > 0; n = input.read(block, kReadBlock))
        output.write(block, n);
    output.commit();
}

void deleteFile(const QString& path, bool /*force*/) {
    // Makes one unlink attempt. The force flag is ignored, and any errno becomes the matching
    // Failure.
    if (::unlink(native(path).constData()) != 0)
        raiseForErrno(errno, path);
}

} // namespace lumivox::fs
