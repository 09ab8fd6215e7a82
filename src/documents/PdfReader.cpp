#include "DocumentError.h"
#include "Readers.h"

#include "PdfLayout.h"

#include <poppler-link.h>
#include <poppler-qt6.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <QFile>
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

// Every page's text in reading order, by Poppler's layout analysis (pdftotext's default):
// columns one after the other, blocks apart. The whole page is asked for, whatever its boxes
// and its rotation.
QList<PdfPage> pagesInReadingOrder(const QString& path) {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    const std::unique_ptr<poppler::document> pdf(
        poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!pdf)
        throw damaged(kPdf, QStringLiteral("it cannot be opened"));
    if (pdf->is_locked())
        throw DocumentError(QStringLiteral("the PDF is password-protected"));
    QList<PdfPage> pages;
    const int count = pdf->pages();
    pages.reserve(count);
    const poppler::rectf everywhere(-1e6, -1e6, 2e6, 2e6);
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<poppler::page> page(pdf->create_page(i));
        if (!page) {
            pages.append(PdfPage());
            continue;
        }
        const std::vector<char> utf8 =
            page->text(everywhere, poppler::page::non_raw_non_physical_layout).to_utf8();
        pages.append(ParagraphsOfPage(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))));
    }
    return pages;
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

    QList<PdfPage> pages = pagesInReadingOrder(path);
    if (pages.size() != pageCount)
        pages.resize(pageCount);
    DropRunningLines(pages);

    Document document;
    QString& text = document.text;
    QList<qsizetype> pageStart(pageCount, 0);
    for (int i = 0; i < pageCount; ++i) {
        pageStart[i] = text.size();
        bool first = true;
        for (const PdfParagraph& paragraph : std::as_const(pages[i])) {
            const QString joined = JoinedParagraph(paragraph);
            // A word hyphenated across the page break joins; every paragraph else is a line.
            if (std::exchange(first, false) && text.endsWith(u'\n') &&
                JoinsHyphenated(QStringView(text).chopped(1).right(64).toString(), joined)) {
                text.chop(2); // the line break and the hyphen
                pageStart[i] = text.size();
            }
            text += joined;
            text += u'\n';
        }
        pages[i] = PdfPage(); // each page's lines go once they are in the text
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
