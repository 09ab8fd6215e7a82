/*
 * Splits a text into pieces to speak. NextClauseEnd ends a piece after a clause mark followed by
 * white space, or after a line break. NextLineEnd ends a piece only after a line break. When
 * neither is found within maxLength, both cut after the last white space, and otherwise avoid
 * ending on a high surrogate.
 */
#include "TextClauses.h"

namespace lumivox::speech {

namespace {
bool endsClause(QChar c) {
    switch (c.unicode()) {
    case u'.':
    case u'!':
    case u'?':
    case u';':
    case u':':
    case u',':
    case 0x3002: // ideographic full stop
    case 0xFF01:
    case 0xFF1F:
        return true;
    default:
        return false;
    }
}
} // namespace

qsizetype NextClauseEnd(QStringView text, qsizetype from, qsizetype maxLength) {
    const qsizetype size = text.size();
    const qsizetype limit = std::min(size, from + maxLength);
    qsizetype lastSpace = -1;
    for (qsizetype i = from; i < limit; ++i) {
        const QChar c = text[i];
        if (c == u'\n')
            return i + 1;
        if (c.isSpace()) {
            lastSpace = i + 1;
            // i > from keeps a mark just before `from` from ending the new clause at once. For
            // "Hi. There" with from 3, the space at 3 is skipped.
            if (i > from && endsClause(text[i - 1]))
                return i + 1;
        }
    }
    // When the rest of the text fits within maxLength, it is returned whole.
    if (limit == size)
        return size;
    if (lastSpace > from)
        return lastSpace;
    // Do not cut a surrogate pair.
    if (limit > from + 1 && text[limit - 1].isHighSurrogate())
        return limit - 1;
    return limit;
}

qsizetype NextLineEnd(QStringView text, qsizetype from, qsizetype maxLength) {
    const qsizetype limit = std::min(text.size(), from + maxLength);
    const qsizetype lineBreak = text.mid(from, limit - from).indexOf(u'\n');
    if (lineBreak >= 0)
        return from + lineBreak + 1;
    if (limit == text.size())
        return limit;
    // Stopping at from + 1 means a white space at `from` itself is never a cut point, so a cut
    // piece keeps at least two characters.
    for (qsizetype i = limit; i > from + 1; --i) {
        if (text[i - 1].isSpace())
            return i;
    }
    if (text[limit - 1].isHighSurrogate())
        return limit - 1;
    return limit;
}

} // namespace lumivox::speech
