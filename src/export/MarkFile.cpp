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
    std::FILE* f = file_;
    file_ = nullptr;
    int err = failed_ ? errorNumber_ : 0;
    if (f && std::fclose(f) != 0 && err == 0)
        err = errno;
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

} // namespace lumivox
