#include "PdfLayout.h"

#include <QHash>
#include <QRegularExpression>

namespace lumivox::documents {

namespace {

const QRegularExpression& digits() {
    static const QRegularExpression pattern(QStringLiteral("\\d+"));
    return pattern;
}

// A line's identity across pages: numbers, case and spacing do not matter.
QString runningKey(const QString& line) {
    QString key = line.toLower().simplified();
    key.replace(digits(), QStringLiteral("#"));
    return key;
}

// The numbers of a line, in order.
QList<qint64> numbersIn(const QString& line) {
    QList<qint64> numbers;
    QRegularExpressionMatchIterator it = digits().globalMatch(line);
    while (it.hasNext())
        numbers.append(it.next().captured().left(9).toLongLong());
    return numbers;
}

struct Occurrence {
    int page = 0;
    QString line;
};

// Lines of one key on pages of one parity are running when they stand on most of those pages
// and, if they hold numbers, one of them keeps a fixed distance to the page's index.
bool isRunning(const QList<Occurrence>& seen, int pagesOfParity) {
    if (seen.size() * 2 <= pagesOfParity || seen.size() < 2)
        return false;
    // A sentence is text, even when it names its page ("Words of page 12.").
    const QString& sample = seen.front().line;
    static const QRegularExpression sentence(QStringLiteral("\\p{L}.*[.!?]$"));
    if (sample.size() > 100 || sentence.match(sample).hasMatch())
        return false;
    const QList<qint64> first = numbersIn(seen.front().line);
    if (first.isEmpty())
        return true; // the same words on every page
    for (qsizetype n = 0; n < first.size(); ++n) {
        QHash<qint64, int> offsets;
        int best = 0;
        for (const Occurrence& o : seen) {
            const QList<qint64> numbers = numbersIn(o.line);
            if (n < numbers.size())
                best = std::max(best, ++offsets[numbers[n] - o.page]);
        }
        if (best * 10 >= seen.size() * 8)
            return true;
    }
    return false;
}

PdfParagraph* edgeParagraph(PdfPage& page, bool top) {
    if (page.isEmpty())
        return nullptr;
    return top ? &page.front() : &page.back();
}

// Splits the lines of one flow (a column or a text block) into paragraphs: a paragraph ends
// with a line that is clearly shorter than the flow's full lines, after a sentence's end or
// as a heading does, and a bulleted line starts one of its own.
void appendParagraphs(const QStringList& flow, PdfPage& page) {
    qsizetype full = 0;
    for (const QString& line : flow)
        full = std::max(full, line.size());
    static const QRegularExpression ended(QStringLiteral("[.!?:;\"\\x{201D}\\x{2019})]$"));
    static const QRegularExpression bullet(
        QStringLiteral("^(?:[\\x{2022}\\x{25AA}\\x{25CF}\\x{2013}\\x{2014}*-]|\\d{1,3}[.)])\\s"));
    PdfParagraph paragraph;
    for (const QString& line : flow) {
        if (!paragraph.isEmpty()) {
            const QString& last = paragraph.back();
            const bool shortLine = last.size() * 10 < full * 8;
            // A heading: a short line without a sentence's end, text in capitals after it.
            const bool heading = last.size() * 10 < full * 6 && !ended.match(last).hasMatch() &&
                                 !last.endsWith(u'-') && !last.endsWith(u',') &&
                                 line.front().isUpper();
            if ((shortLine && ended.match(last).hasMatch()) || heading ||
                bullet.match(line).hasMatch())
                page.append(std::exchange(paragraph, {}));
        }
        paragraph.append(line);
    }
    if (!paragraph.isEmpty())
        page.append(paragraph);
}

} // namespace

PdfPage ParagraphsOfPage(const QString& pageText) {
    PdfPage page;
    QStringList flow;
    for (const QString& raw : pageText.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line == u"\f") {
            appendParagraphs(std::exchange(flow, {}), page);
            continue;
        }
        flow.append(line);
    }
    appendParagraphs(flow, page);
    return page;
}

void DropRunningLines(QList<PdfPage>& pages) {
    if (pages.size() < 3)
        return;
    for (const bool top : {true, false}) {
        // Up to two lines at each end: a running head above a page number, for example.
        for (int pass = 0; pass < 2; ++pass) {
            bool dropped = false;
            for (int parity = 0; parity < 2; ++parity) {
                QHash<QString, QList<Occurrence>> byKey;
                int pagesOfParity = 0;
                for (int i = parity; i < pages.size(); i += 2) {
                    ++pagesOfParity;
                    if (PdfParagraph* p = edgeParagraph(pages[i], top))
                        byKey[runningKey(top ? p->front() : p->back())].append(
                            {i, top ? p->front() : p->back()});
                }
                for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
                    if (!isRunning(it.value(), pagesOfParity))
                        continue;
                    for (const Occurrence& o : it.value()) {
                        // A page's only line is its text, however often it repeats.
                        if (pages[o.page].size() == 1 && pages[o.page].front().size() == 1)
                            continue;
                        PdfParagraph* p = edgeParagraph(pages[o.page], top);
                        top ? p->removeFirst() : p->removeLast();
                        if (p->isEmpty())
                            top ? pages[o.page].removeFirst() : pages[o.page].removeLast();
                        dropped = true;
                    }
                }
            }
            if (!dropped)
                break;
        }
    }
}

bool JoinsHyphenated(const QString& text, const QString& next) {
    return text.size() >= 2 && text.endsWith(u'-') && text[text.size() - 2].isLetter() &&
           !next.isEmpty() && next.front().isLower();
}

QString JoinedParagraph(const PdfParagraph& lines) {
    QString text;
    for (const QString& line : lines) {
        if (JoinsHyphenated(text, line)) {
            text.chop(1);
        } else if (!text.isEmpty()) {
            text += u' ';
        }
        text += line;
    }
    return text;
}

} // namespace lumivox::documents
