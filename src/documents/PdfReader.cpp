#include "DocumentError.h"
#include "Readers.h"

#include <poppler-link.h>
#include <poppler-qt6.h>
#include <QHash>
#include <QRegularExpression>

namespace lumivox::documents {

namespace {

const QString kPdf = QStringLiteral("PDF");

// Poppler writes its complaints about damaged files to stderr; the reader gives one reason.
void silencePoppler() {
    static const bool once = [] {
        Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
        return true;
    }();
    (void)once;
}

// A line's identity across pages: digits (page numbers) count as the same, case and spacing
// do not matter.
QString runningKey(const QString& line) {
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QString key = line.toLower().simplified();
    key.replace(digits, QStringLiteral("#"));
    return key;
}

// Drops lines that repeat at the same place (top or bottom) on more than half of the pages:
// running heads, running feet and page numbers. Up to two such lines at each end.
void dropRunningLines(QList<QStringList>& pages) {
    if (pages.size() < 3)
        return;
    for (const bool top : {true, false}) {
        for (int pass = 0; pass < 2; ++pass) {
            QHash<QString, int> counts;
            for (const QStringList& lines : std::as_const(pages))
                if (!lines.isEmpty())
                    ++counts[runningKey(top ? lines.front() : lines.back())];
            bool dropped = false;
            for (QStringList& lines : pages) {
                if (lines.isEmpty())
                    continue;
                const QString& line = top ? lines.front() : lines.back();
                if (counts.value(runningKey(line)) * 2 > pages.size()) {
                    top ? lines.removeFirst() : lines.removeLast();
                    dropped = true;
                }
            }
            if (!dropped)
                break;
        }
    }
}

// "exam-" + "ple" is one word; "well-" + "Known" or "1990-" + "1995" keep their dash.
bool joinsHyphenated(const QString& text, const QString& next) {
    return text.size() >= 2 && text.endsWith(u'-') && text[text.size() - 2].isLetter() &&
           !next.isEmpty() && next.front().isLower();
}

void appendLine(QString& text, const QString& line) {
    if (joinsHyphenated(text, line)) {
        text.chop(1);
        text += line;
        return;
    }
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    text += line;
}

struct OutlineEntry {
    QString title;
    int page = 0; // 0-based
    int level = 1;
};

void collectOutline(const QList<Poppler::OutlineItem>& items, int level, QList<OutlineEntry>& out) {
    for (const Poppler::OutlineItem& item : items) {
        if (item.isNull())
            continue;
        const auto destination = item.destination();
        if (destination && destination->pageNumber() >= 1 && item.externalFileName().isEmpty())
            out.append({item.name().simplified(), destination->pageNumber() - 1, level});
        if (item.hasChildren())
            collectOutline(item.children(), level + 1, out);
    }
}

} // namespace

Document ReadPdf(const QString& path) {
    silencePoppler();
    const std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(path);
    if (!pdf)
        throw damaged(kPdf, QStringLiteral("it cannot be opened"));
    if (pdf->isLocked())
        throw DocumentError(QStringLiteral("the PDF is password-protected"));
    const int pageCount = pdf->numPages();
    if (pageCount <= 0)
        throw damaged(kPdf, QStringLiteral("it has no pages"));

    QList<QStringList> pages;
    pages.reserve(pageCount);
    for (int i = 0; i < pageCount; ++i) {
        const std::unique_ptr<Poppler::Page> page = pdf->page(i);
        QStringList lines;
        if (page)
            for (const QString& line : page->text(QRectF()).split(u'\n')) {
                const QString trimmed = line.trimmed();
                if (!trimmed.isEmpty())
                    lines.append(trimmed);
            }
        pages.append(lines);
    }
    dropRunningLines(pages);

    Document document;
    QString& text = document.text;
    QList<qsizetype> pageStart(pageCount, 0);
    for (int i = 0; i < pageCount; ++i) {
        // A page starts on a new line unless a word hyphenated across the page break joins.
        if (!text.isEmpty() && !pages[i].isEmpty() && !joinsHyphenated(text, pages[i].front()))
            text += u'\n';
        pageStart[i] = text.size();
        for (const QString& line : std::as_const(pages[i]))
            appendLine(text, line);
        pages[i] = QStringList(); // each page's lines go once they are in the text
    }
    if (text.trimmed().isEmpty())
        throw DocumentError(QStringLiteral("the PDF has no text to read (a scanned document?)"));

    QList<OutlineEntry> outline;
    collectOutline(pdf->outline(), 1, outline);
    for (const OutlineEntry& entry : std::as_const(outline)) {
        if (entry.title.isEmpty() || entry.page >= pageCount)
            continue;
        // The chapter starts at its title when the page shows it, else at the page's start.
        qsizetype offset = pageStart[entry.page];
        const qsizetype pageEnd =
            entry.page + 1 < pageCount ? pageStart[entry.page + 1] : text.size();
        const qsizetype found = text.indexOf(entry.title, offset, Qt::CaseInsensitive);
        if (found >= 0 && found < pageEnd)
            offset = found;
        document.chapters.append({entry.title, offset, entry.level});
    }
    std::stable_sort(document.chapters.begin(), document.chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.offset < b.offset; });
    document.metadata.title = pdf->title().simplified();
    document.metadata.author = pdf->author().simplified();
    return document;
}

} // namespace lumivox::documents
