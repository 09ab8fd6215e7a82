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

QList<qsizetype> ChunkAlignment::place(const QString& chunk, const QList<qsizetype>& offsets,
                                       const speech::RewriteMap& rewrites) {
    QList<qsizetype> placed;
    placed.reserve(offsets.size());
    // A chunk that follows a whole line starts after that line's terminator.
    if (!firstChunk_ && atTerminator())
        skipTerminator();
    firstChunk_ = false;
    // The chunk is walked as it would be without the rules, beside the source: outside the
    // replacements its characters are the chunk's, shifted; inside, only the source's are known.
    QList<qsizetype> wanted;
    wanted.reserve(offsets.size());
    for (const qsizetype o : offsets)
        wanted.append(rewrites.originalPosition(o));
    const qsizetype size = rewrites.originalPosition(chunk.size());
    const QList<speech::Rewrite>& r = rewrites.rewrites;
    qsizetype k = 0;     // the next replacement not yet passed
    qsizetype shift = 0; // chunk offset minus walked offset outside replacements
    qsizetype j = 0;
    qsizetype next = 0; // index into wanted
    const qsizetype n = source_.size();
    while (j < size) {
        while (next < wanted.size() && wanted[next] <= j) {
            placed.append(pos_);
            ++next;
        }
        if (pos_ >= n) {
            ++j;
            continue;
        }
        while (k < r.size() && r[k].from + r[k].length <= j) {
            shift = (r[k].newFrom + r[k].newLength) - (r[k].from + r[k].length);
            ++k;
        }
        const bool replaced = k < r.size() && r[k].from <= j;
        const qsizetype at = j + shift;
        const QChar c = replaced || at < 0 || at >= chunk.size() ? QChar(u'x') : chunk[at];
        if (!replaced && c == u'\n' && atTerminator()) {
            skipTerminator();
            ++j;
            continue;
        }
        if (!replaced && c == u' ' && source_[pos_] == u'&' &&
            QStringView(source_).mid(pos_, kNbspEntity.size()) == kNbspEntity) {
            pos_ += kNbspEntity.size();
            ++j;
            continue;
        }
        const QChar s = source_[pos_];
        if (s.isHighSurrogate() && pos_ + 1 < n) {
            // Kept, it stays two units; made a space, it becomes one.
            pos_ += 2;
            j += (replaced || c.isHighSurrogate()) ? 2 : 1;
            continue;
        }
        ++pos_;
        // Lowercasing may make one character several.
        j += s.unicode() < 0x80 ? 1 : std::max<qsizetype>(1, QString(s).toLower().size());
    }
    while (next < wanted.size()) {
        placed.append(pos_);
        ++next;
    }
    return placed;
}

} // namespace lumivox
