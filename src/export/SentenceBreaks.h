#pragma once

#include <QList>
#include <QString>

namespace lumivox {

// Where the sentences of a text start, found by ICU's sentence rules for the language ("en",
// "de-DE"; English when empty) with the locale's abbreviations known ("Dr.", "e.g." do not end
// a sentence). A single line break inside a paragraph counts as a space, so hard-wrapped text
// keeps its sentences whole; a blank line ends a paragraph, and so does a heading: the lines
// that start at the given heading offsets stand alone. Sentences of nothing but white space are
// left out; each offset is that of the sentence's first non-space character.
QList<qsizetype> SentenceStarts(const QString& text, const QString& language = QString(),
                                const QList<qsizetype>& headings = {});

} // namespace lumivox
