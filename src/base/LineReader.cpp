/*
 * Splits a descriptor's bytes into newline-ended lines, keeping unread bytes in one buffer whose
 * consumed front is dropped only before the next read.
 */
#include "LineReader.h"

#include <cerrno>
#include <unistd.h>

namespace lumivox {

std::optional<QByteArray> LineReader::next() {
    for (;;) {
        const qsizetype end = buffer_.indexOf('\n', start_);
        if (end >= 0) {
            QByteArray line = buffer_.mid(start_, end - start_);
            start_ = end + 1;
            return line;
        }
        // No newline is buffered and the tail already exceeds maxLine, so reading stops.
        if (buffer_.size() - start_ > maxLine_)
            return std::nullopt;
        buffer_.remove(0, start_);
        start_ = 0;
        char block[4096];
        const ssize_t n = ::read(fd_, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        buffer_.append(block, qsizetype(n));
    }
}

} // namespace lumivox
