#include "SourceText.h"

#include "base/Failure.h"
#include "base/FileSystem.h"
#include "base/TextDecoder.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivox {

namespace {

constexpr qsizetype kBlock = 1 << 20;

bool allValidUtf8(int fd, const QString& path) {
    Utf8Validator check;
    QByteArray block(kBlock, Qt::Uninitialized);
    for (;;) {
        const qsizetype n = fs::ReadFull(fd, block.data(), block.size(), path);
        if (n == 0)
            break;
        check.add(QByteArrayView(block.constData(), n));
    }
    return check.valid(); // an unfinished sequence at the end is not valid
}

} // namespace

namespace {
// A regular file only, opened without blocking on a pipe or a device.
int openRegularFile(const QString& path) {
    return InputFile::open(path).release();
}
} // namespace

void CopyTextFile(const QString& source, const QString& destination) {
    fs::copyFile(source, destination, /*scratch=*/true);
}

std::unique_ptr<SourceText> SourceText::open(const QString& path) {
    const int fd = openRegularFile(path);
    std::unique_ptr<SourceText> source(new SourceText(fd, path));
    struct stat st {};
    ::fstat(fd, &st);
    if (st.st_size <= kWholeFileLimit) {
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        bytes.truncate(fs::ReadFull(fd, bytes.data(), bytes.size(), path));
        source->text_ = decodeText(bytes);
        source->eof_ = true;
        return source;
    }
    // Larger files: the one decoder's detection on the first bytes, told whether the whole
    // file is valid UTF-8, then decoded block by block.
    QByteArray sample(kDetectionSampleBytes, Qt::Uninitialized);
    sample.truncate(fs::ReadFull(fd, sample.data(), sample.size(), path));
    if (::lseek(fd, 0, SEEK_SET) < 0)
        fs::raiseForErrno(errno, path);
    const bool wholeIsUtf8 = allValidUtf8(fd, path);
    if (::lseek(fd, 0, SEEK_SET) < 0)
        fs::raiseForErrno(errno, path);
    source->decoder_ = std::make_unique<TextDecoderStream>(DetectTextEncoding(sample, wholeIsUtf8));
    return source;
}

SourceText::~SourceText() {
    if (fd_ >= 0)
        ::close(fd_);
}

void SourceText::compact() {
    if (pos_ > 0) {
        text_.remove(0, pos_);
        pos_ = 0;
    }
}

bool SourceText::refill() {
    if (eof_)
        return false;
    compact();
    QByteArray block(kBlock, Qt::Uninitialized);
    const qsizetype n = fs::ReadFull(fd_, block.data(), block.size(), path_);
    block.truncate(n);
    if (n == 0) {
        eof_ = true;
        if (decoder_)
            text_ += decoder_->finish(); // what an unfinished sequence leaves
        return false;
    }
    text_ += decoder_->decode(block);
    return true;
}

bool SourceText::next(QString& piece, bool& lineEnded, qsizetype maxChars) {
    maxChars = std::max<qsizetype>(maxChars, 16);
    for (;;) {
        const QChar* data = text_.constData();
        const qsizetype size = text_.size();
        qsizetype end = pos_;
        const qsizetype limit = std::min(size, pos_ + maxChars);
        while (end < limit && data[end] != u'\n' && data[end] != u'\r')
            ++end;
        if (end < size && (data[end] == u'\n' || data[end] == u'\r')) {
            // A CR at the end of what is decoded may be the first half of CR LF.
            if (data[end] == u'\r' && end + 1 == size && !eof_) {
                refill();
                continue;
            }
            piece = text_.mid(pos_, end - pos_);
            pos_ = end + (data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n' ? 2 : 1);
            lineEnded = true;
            return true;
        }
        if (end - pos_ >= maxChars) {
            // A long line: cut after the last space near the limit, else at the limit.
            qsizetype cut = end;
            for (qsizetype i = end; i > end - std::min<qsizetype>(4096, maxChars / 2); --i)
                if (data[i - 1].isSpace()) {
                    cut = i;
                    break;
                }
            if (cut == end && data[cut - 1].isHighSurrogate())
                --cut;
            piece = text_.mid(pos_, cut - pos_);
            pos_ = cut;
            lineEnded = false;
            return true;
        }
        if (!eof_) {
            refill();
            continue;
        }
        if (pos_ >= size)
            return false;
        piece = text_.mid(pos_);
        pos_ = size;
        lineEnded = true;
        return true;
    }
}

} // namespace lumivox
