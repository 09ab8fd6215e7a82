#include "TextAlignment.h"

#include <algorithm>

namespace lumivox {

namespace {
const QString kNbspEntity = QStringLiteral("&#xa0;");
}

bool ChunkAlignment::atTerminator() const {
    return pos_ < source_.size() && (source_[pos_] == u'\n' || source_[pos_] == u'\r');
}

void ChunkAlignment::skipTerminator() {
    if (pos_ >= source_.size())
        return;
    if (source_[pos_] == u'\r' && pos_ + 1 < source_.size() && source_[pos_ + 1] == u'\n')
        pos_ += 2;
    else if (atTerminator())
        ++pos_;
}

QList<qsizetype> ChunkAlignment::place(const QString& chunk, const QList<qsizetype>& offsets) {
    QList<qsizetype> placed;
    placed.reserve(offsets.size());
    // A chunk that follows a whole line starts after that line's terminator.
    if (!firstChunk_ && atTerminator())
        skipTerminator();
    firstChunk_ = false;
    qsizetype j = 0;
    qsizetype next = 0; // index into offsets
    const qsizetype n = source_.size();
    while (j < chunk.size()) {
        while (next < offsets.size() && offsets[next] <= j) {
            placed.append(pos_);
            ++next;
        }
        if (pos_ >= n) {
            ++j;
            continue;
        }
        const QChar c = chunk[j];
        if (c == u'\n' && atTerminator()) {
            skipTerminator();
            ++j;
            continue;
        }
        if (c == u' ' && source_[pos_] == u'&' &&
            QStringView(source_).mid(pos_, kNbspEntity.size()) == kNbspEntity) {
            pos_ += kNbspEntity.size();
            ++j;
            continue;
        }
        const QChar s = source_[pos_];
        if (s.isHighSurrogate() && pos_ + 1 < n) {
            // Kept, it stays two units; made a space, it becomes one.
            pos_ += 2;
            j += c.isHighSurrogate() ? 2 : 1;
            continue;
        }
        ++pos_;
        // Lowercasing may make one character several.
        j += s.unicode() < 0x80 ? 1 : std::max<qsizetype>(1, QString(s).toLower().size());
    }
    while (next < offsets.size()) {
        placed.append(pos_);
        ++next;
    }
    return placed;
}

} // namespace lumivox
