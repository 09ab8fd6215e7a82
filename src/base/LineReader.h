#pragma once

#include <optional>
#include <QByteArray>

namespace lumivox {

// Reads lines ("\n"-ended) from a pipe or a file descriptor, buffered. A line longer than
// maxLine bytes, or an unended last line, counts as the end: the other side is broken.
class LineReader {
public:
    explicit LineReader(int fd, qsizetype maxLine = 64 * 1024) : fd_(fd), maxLine_(maxLine) {}
    // The next line without its "\n"; empty at the end or on a read error.
    std::optional<QByteArray> next();
    // Forgets what was read ahead and not yet taken (another process took it over).
    void dropBuffered() {
        buffer_.clear();
        start_ = 0;
    }

private:
    int fd_;
    qsizetype maxLine_;
    QByteArray buffer_;
    qsizetype start_ = 0; // where the unread bytes of buffer_ begin
};

} // namespace lumivox
