#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lumivox::documents {

// A page's text as Poppler's layout analysis orders it (columns one after the other, as
// pdftotext gives it): paragraphs, each a list of printed lines.
using PdfParagraph = QStringList;
using PdfPage = QList<PdfParagraph>;

// Splits a page's text as the layout analysis writes it (lines, a blank line after each block)
// into paragraphs of trimmed lines.
PdfPage ParagraphsOfPage(const QString& pageText);

// Drops running heads and feet: a first or last line of a page that repeats on most pages of
// the same parity (left and right pages carry different ones), where a number in it counts
// only when it follows the page sequence. "20 FREE CULTURE" / "22 FREE CULTURE" go;
// "Sonnet 18" / "Sonnet 29" are titles and stay.
void DropRunningLines(QList<PdfPage>& pages);

// "exam-" + "ple" is one word; "well-" + "Known" or "1990-" + "1995" keep their dash.
bool JoinsHyphenated(const QString& text, const QString& next);

// A paragraph's lines as one line: a line break inside a paragraph is a space, a word
// hyphenated at a line's end is joined.
QString JoinedParagraph(const PdfParagraph& lines);

} // namespace lumivox::documents
