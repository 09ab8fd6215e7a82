/*
 * Writes and reads the small text files that carry a chunk's position marks and its rewrite map.
 * MarkFileWriter records the first failed write and raises it only in close(). The readers stop at
 * a cap, skip malformed lines, and give an empty result for a path that is not a readable regular
 * file.
 */
#include "MarkFile.h"

#include "base/Failure.h"
#include "base/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivox {

MarkFileWriter::MarkFileWriter(const QString& path) : path_(path) {
    // 0600 keeps the file to its owner, and O_TRUNC empties any file already at the path.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fs::raiseForErrno(errno, path);
    file_ = ::fdopen(fd, "w");
    if (!file_) {
        ::close(fd);
        throw Failure(FailureKind::TooLarge, QStringLiteral("Out of memory"));
    }
}

MarkFileWriter::~MarkFileWriter() {
    if (file_)
        std::fclose(file_);
}

void MarkFileWriter::add(const speech::TextMark& mark) {
    // After the first failure, later marks are dropped, so errorNumber_ keeps that failure's errno
    // for close().
    if (failed_)
        return;
    if (std::fprintf(file_, "%c %lld %lld\n", mark.kind == speech::TextMark::Sentence ? 'S' : 'W',
                     static_cast<long long>(mark.position),
                     static_cast<long long>(mark.sample)) < 0) {
        failed_ = true;
        errorNumber_ = errno;
    }
}

void MarkFileWriter::close() {
    // file_ is cleared before anything can raise, so the destructor never closes the stream a
    // second time.
    std::FILE* f = file_;
    file_ = nullptr;
    int err = failed_ ? errorNumber_ : 0;
    if (f && std::fclose(f) != 0 && err == 0)
        err = errno;
    // A write error wins over a close error. A second close(), or a failed write whose errno was
    // 0, still raises, with EIO.
    if (err != 0 || (failed_ || !f))
        throw FailureForErrno(err != 0 ? err : EIO, path_);
}

QList<speech::TextMark> ReadMarkFile(const QString& path, qsizetype maxMarks) {
    QList<speech::TextMark> marks;
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return marks;
    while (marks.size() < maxMarks) {
        const QByteArray line = file.readLine(64); // a mark's line is far shorter
        if (line.isEmpty())
            break;
        const QList<QByteArray> fields = line.trimmed().split(' ');
        // For example, "W 120 5512" becomes a word mark at offset 120, sample 5512; any other
        // field count or kind letter is skipped.
        if (fields.size() != 3 || (fields[0] != "S" && fields[0] != "W"))
            continue;
        bool okOffset = false, okSample = false;
        speech::TextMark mark;
        mark.kind = fields[0] == "S" ? speech::TextMark::Sentence : speech::TextMark::Word;
        mark.position = fields[1].toLongLong(&okOffset);
        mark.sample = fields[2].toLongLong(&okSample);
        if (okOffset && okSample)
            marks.append(mark);
    }
    return marks;
}

void WriteRewriteFile(const QString& path, const speech::RewriteMap& map) {
    QString text;
    // Each line is "newFrom newLength from length", the order that ReadRewriteFile reads back.
    for (const speech::Rewrite& r : map.rewrites)
        text += QStringLiteral("%1 %2 %3 %4\n")
                    .arg(r.newFrom)
                    .arg(r.newLength)
                    .arg(r.from)
                    .arg(r.length);
    auto writer = fs::TextWriter::create(path);
    writer->write(text);
    writer->close();
}

speech::RewriteMap ReadRewriteFile(const QString& path, qsizetype maxRewrites) {
    speech::RewriteMap map;
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return map;
    while (map.rewrites.size() < maxRewrites) {
        const QByteArray line = file.readLine(96); // a rewrite's line is far shorter
        if (line.isEmpty())
            break;
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 4)
            continue;
        qsizetype values[4];
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i) {
            values[i] = fields[i].toLongLong(&ok);
            // A negative number fails just like an unparsable one, and the loop stops at the first
            // bad field.
            ok = ok && values[i] >= 0;
        }
        // For example, after newFrom 10 with newLength 5, the next rewrite must have newFrom of at
        // least 15, and its from must likewise come at or after the previous one's end.
        const speech::Rewrite r{values[2], values[3], values[0], values[1]};
        // Positions only grow: the mapping looks rewrites up by their place.
        if (!ok || (!map.rewrites.isEmpty() &&
                    (r.newFrom < map.rewrites.back().newFrom + map.rewrites.back().newLength ||
                     r.from < map.rewrites.back().from + map.rewrites.back().length)))
            continue;
        map.rewrites.append(r);
    }
    return map;
}

} // namespace lumivox
