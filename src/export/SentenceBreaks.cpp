#include "SentenceBreaks.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/filteredbrk.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <utility>

namespace lumivox {

namespace {

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028);
}

// The text as the sentence rules should see it, of the same length so offsets carry over: a
// line break with text on both of its lines becomes a space; breaks next to a blank line or
// around a heading's line stay.
QString joinedLines(const QString& text, const QList<qsizetype>& headings) {
    QString joined = text;
    const qsizetype n = text.size();
    // The lines that are headings: from each heading's offset to its line's end.
    QList<std::pair<qsizetype, qsizetype>> headingLines;
    for (const qsizetype offset : headings) {
        if (offset < 0 || offset >= n)
            continue;
        qsizetype end = offset;
        while (end < n && !isLineBreak(text[end]))
            ++end;
        headingLines.append({offset, end});
    }
    const auto nextToHeading = [&](qsizetype before, qsizetype after) {
        for (const auto& [from, to] : std::as_const(headingLines))
            if ((before >= from && before < to) || (after >= from && after < to))
                return true;
        return false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (!isLineBreak(text[i]))
            continue;
        // The line break and a CR LF pair around it.
        qsizetype first = i, last = i;
        if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            last = i + 1;
        // Text before it on its line, and after it on the next.
        qsizetype before = first - 1;
        while (before >= 0 && !isLineBreak(text[before]) && text[before].isSpace())
            --before;
        qsizetype after = last + 1;
        while (after < n && !isLineBreak(text[after]) && text[after].isSpace())
            ++after;
        if (before >= 0 && !isLineBreak(text[before]) && after < n && !isLineBreak(text[after]) &&
            !nextToHeading(before, after)) {
            for (qsizetype k = first; k <= last; ++k)
                joined[k] = u' ';
        }
        i = last;
    }
    return joined;
}

std::unique_ptr<icu::BreakIterator> sentenceIterator(const QString& language) {
    QString tag = language.isEmpty() ? QStringLiteral("en") : language;
    tag.replace(u'-', u'_');
    const icu::Locale locale(tag.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> plain(
        icu::BreakIterator::createSentenceInstance(locale, status));
    if (U_FAILURE(status))
        return nullptr;
    // The locale's own list of abbreviations that end no sentence ("Mr.", "e.g."), and for
    // English the titles it leaves out because they can also end one ("Dr." for Drive): before
    // a name they are far more common in what people listen to.
    std::unique_ptr<icu::FilteredBreakIteratorBuilder> builder(
        icu::FilteredBreakIteratorBuilder::createInstance(locale, status));
    if (U_FAILURE(status) || !builder)
        return plain;
    if (tag.startsWith(QLatin1String("en"))) {
        for (const char* title : {"Dr.", "Prof.", "St.", "Mt.", "Sr.", "Jr.", "Mrs.", "Ms.", "Mr."})
            builder->suppressBreakAfter(icu::UnicodeString(title), status);
    }
    std::unique_ptr<icu::BreakIterator> filtered(
        builder->wrapIteratorWithFilter(plain.release(), status));
    if (U_FAILURE(status))
        return nullptr;
    return filtered;
}

} // namespace

QList<qsizetype> SentenceStarts(const QString& text, const QString& language,
                                const QList<qsizetype>& headings) {
    QList<qsizetype> starts;
    if (text.isEmpty())
        return starts;
    std::unique_ptr<icu::BreakIterator> iterator = sentenceIterator(language);
    if (!iterator)
        iterator = sentenceIterator(QString());
    if (!iterator)
        return {0};
    const QString joined = joinedLines(text, headings);
    const icu::UnicodeString view(false, reinterpret_cast<const UChar*>(joined.utf16()),
                                  int32_t(joined.size()));
    iterator->setText(view);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        qsizetype first = start;
        while (first < end && text[first].isSpace())
            ++first;
        if (first < end)
            starts.append(first);
    }
    return starts;
}

} // namespace lumivox
