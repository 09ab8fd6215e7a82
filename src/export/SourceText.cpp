/*
 * Reads a text file or standard input as decoded text and hands it out line by line, in pieces of
 * bounded length. open decodes a file of up to kWholeFileLimit bytes at once. For a larger file it
 * samples the first bytes, scans the whole file once to learn whether it is all valid UTF-8,
 * rewinds, and leaves decoding to refill, one block at a time. openStandardInput cannot rewind, so
 * it keeps its sample in head_ for refill to decode first. next reads text_ from pos_ and calls
 * refill when it needs more; refill compacts text_ first, so only unread text stays in memory.
 */
#include "SourceText.h"

#include "base/Failure.h"
#include "base/FileSystem.h"
#include "base/TextDecoder.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivox {

namespace {

// Blocks of 1 MiB (1 << 20 bytes), used for the UTF-8 scan and for each read refill makes.
constexpr qsizetype kBlock = 1 << 20;

Failure cancelled() {
    return Failure(FailureKind::Cancelled, QStringLiteral("Cancelled"));
}

// Reads fd from its current position to its end and leaves it there, so the caller must rewind.
// keepGoing is asked before each block, so a cancel takes effect within one block.
bool allValidUtf8(int fd, const QString& path, const std::function<bool()>& keepGoing) {
    Utf8Validator check;
    QByteArray block(kBlock, Qt::Uninitialized);
    for (;;) {
        if (keepGoing && !keepGoing())
            throw cancelled();
        const qsizetype n = fs::ReadFull(fd, block.data(), block.size(), path);
        if (n == 0)
            break;
        check.add(QByteArrayView(block.constData(), n));
    }
    return check.valid(); // an unfinished sequence at the end is not valid
}

// The sample without the character its end may cut in two (more bytes follow it).
QByteArrayView withoutCutCharacter(const QByteArray& sample) {
    qsizetype end = sample.size();
    // Walks back over at most four bytes. Continuation bytes (0x80..0xBF) are dropped, and so is
    // the first byte at 0xC0 or above, which leads the character. A sample ending in E2 82 loses
    // both bytes. The last non-ASCII character is dropped even when it is complete, which costs
    // only a few bytes of the check. An ASCII last byte keeps the sample whole.
    for (int back = 0; back < 4 && end > 0; ++back) {
        const auto c = uchar(sample[end - 1]);
        if (c < 0x80)
            break;
        --end;
        if (c >= 0xC0)
            break; // the lead byte of the last character
    }
    return QByteArrayView(sample.constData(), end);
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

std::unique_ptr<SourceText> SourceText::open(const QString& path,
                                             const std::function<bool()>& keepGoing) {
    // The descriptor is released to the SourceText built next; ownsFd_ stays true, so its
    // destructor closes it.
    const int fd = openRegularFile(path);
    std::unique_ptr<SourceText> source(new SourceText(fd, path));
    struct stat st {};
    ::fstat(fd, &st);
    // A file of at most 16 MiB is decoded whole and gets no decoder_. eof_ is set, so refill never
    // reads again and next hands out text_ as it is.
    if (st.st_size <= kWholeFileLimit) {
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        // The read may return fewer bytes than the size fstat gave, so the buffer is cut to what
        // was read.
        bytes.truncate(fs::ReadFull(fd, bytes.data(), bytes.size(), path));
        source->bytesRead_ = bytes.size();
        source->text_ = decodeText(bytes);
        source->eof_ = true;
        return source;
    }
    // Larger files: the one decoder's detection on the first bytes, told whether the whole
    // file is valid UTF-8, then decoded block by block.
    QByteArray sample(kDetectionSampleBytes, Qt::Uninitialized);
    sample.truncate(fs::ReadFull(fd, sample.data(), sample.size(), path));
    // Rewinds after the sample, so the UTF-8 scan sees the file from its first byte. The second
    // rewind lets refill decode from the start.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        fs::raiseForErrno(errno, path);
    const bool wholeIsUtf8 = allValidUtf8(fd, path, keepGoing);
    if (::lseek(fd, 0, SEEK_SET) < 0)
        fs::raiseForErrno(errno, path);
    // eof_ stays false, so the first call to next makes refill read the first block.
    source->decoder_ = std::make_unique<TextDecoderStream>(DetectTextEncoding(sample, wholeIsUtf8));
    return source;
}

std::unique_ptr<SourceText> SourceText::openStandardInput(std::function<bool()> keepGoing) {
    std::unique_ptr<SourceText> source(
        new SourceText(STDIN_FILENO, QStringLiteral("standard input")));
    source->ownsFd_ = false;
    source->keepGoing_ = std::move(keepGoing);
    // Standard input is read once: the detection's sample is decoded first.
    QByteArray sample(kDetectionSampleBytes, Qt::Uninitialized);
    qint64 got = 0;
    // A pipe may return fewer bytes per read, so reads repeat until the sample is full; a read of
    // 0 means the input ended early.
    while (got < sample.size()) {
        const qint64 n = source->readBlock(sample.data() + got, sample.size() - got);
        if (n == 0)
            break;
        got += n;
    }
    sample.truncate(got);
    Utf8Validator check;
    // A full sample may end inside a character, so its last character is left out of the check. A
    // short sample is the whole input and is checked whole, where an unfinished ending counts as
    // invalid.
    check.add(got < kDetectionSampleBytes ? QByteArrayView(sample) : withoutCutCharacter(sample));
    source->decoder_ =
        std::make_unique<TextDecoderStream>(DetectTextEncoding(sample, check.valid()));
    // These bytes cannot be read again, so refill decodes them before it reads anything else.
    source->head_ = sample;
    return source;
}

SourceText::~SourceText() {
    if (fd_ >= 0 && ownsFd_)
        ::close(fd_);
}

qint64 SourceText::readBlock(char* into, qint64 size) {
    // Files from open take a plain full read. Standard input waits in polls of 100 ms, asks
    // keepGoing_ before each one, and returns what a single read gives, which may be fewer than
    // size bytes.
    if (!keepGoing_) {
        const qint64 n = fs::ReadFull(fd_, into, size, path_);
        bytesRead_ += n;
        return n;
    }
    for (;;) {
        if (!keepGoing_())
            throw cancelled();
        pollfd ready{fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 100);
        if (polled < 0 && errno != EINTR)
            fs::raiseForErrno(errno, path_);
        // A timeout or an interrupted poll only leads to asking keepGoing_ again.
        if (polled <= 0)
            continue;
        const ssize_t n = ::read(fd_, into, size_t(size));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            fs::raiseForErrno(errno, path_);
        bytesRead_ += n;
        return n;
    }
}

// Drops the text next has already handed out. text_ then holds only unread characters plus the
// newest decoded block.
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
    QByteArray block;
    if (!head_.isEmpty()) {
        block.swap(head_);
    } else {
        block.resize(kBlock);
        block.truncate(readBlock(block.data(), block.size()));
    }
    if (block.isEmpty()) {
        eof_ = true;
        if (decoder_)
            text_ += decoder_->finish(); // what an unfinished sequence leaves
        return false;
    }
    text_ += decoder_->decode(block);
    return true;
}

bool SourceText::next(QString& piece, bool& lineEnded, qsizetype maxChars) {
    // maxChars is at least 16, so the long-line cut below always has characters to look back over.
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
            // CR LF is skipped as one terminator; otherwise the single CR or LF is skipped.
            pos_ = end + (data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n' ? 2 : 1);
            lineEnded = true;
            return true;
        }
        if (end - pos_ >= maxChars) {
            // A long line: cut after the last space near the limit, else at the limit.
            qsizetype cut = end;
            // Looks back over at most half of maxChars, and never more than 4096 characters. With
            // maxChars 100 and a space at end - 30, cut is end - 29, giving a 71-character piece
            // that ends with the space.
            for (qsizetype i = end; i > end - std::min<qsizetype>(4096, maxChars / 2); --i)
                if (data[i - 1].isSpace()) {
                    cut = i;
                    break;
                }
            // When no space was found, a cut that would split a surrogate pair moves back one, so
            // the whole pair goes to the next piece.
            if (cut == end && data[cut - 1].isHighSurrogate())
                --cut;
            piece = text_.mid(pos_, cut - pos_);
            pos_ = cut;
            lineEnded = false;
            return true;
        }
        // No terminator and not yet long enough, so more text is decoded. The scan then restarts,
        // because refill's compact has moved pos_ to 0.
        if (!eof_) {
            refill();
            continue;
        }
        if (pos_ >= size)
            return false;
        // At the end of the text, the rest without a terminator is the last piece and counts as
        // ending its line.
        piece = text_.mid(pos_);
        pos_ = size;
        lineEnded = true;
        return true;
    }
}

} // namespace lumivox
