// Extraction of a 1 MB EPUB and a 300-page PDF (both written here first): time and peak
// memory, each measured in a child process of its own so the writing does not count; once in
// that process ("here") and once through the extraction's own child with its limits ("child").
#include "documents/Document.h"
#include "documents/ExtractionProcess.h"
#include "support/DocumentFixtures.h"

#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <sys/resource.h>

using namespace lumivox;

namespace {

// The process's peak resident memory so far, in KB.
long peakKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int extract(const QString& path, bool inChild) {
    const long before = peakKb();
    QElapsedTimer clock;
    clock.start();
    const documents::Extraction e =
        inChild ? documents::ExtractDocument(path) : documents::ExtractDocumentHere(path);
    const qint64 ms = clock.elapsed();
    const long after = peakKb();
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    if (!e.ok()) {
        std::printf("failed: %s\n", qPrintable(e.failure));
        return 1;
    }
    // The running head of the generated PDF must be gone from the text.
    std::printf("(running heads left: %lld) ",
                qlonglong(e.document.text.count(QStringLiteral("A Long Printed Book"))));
    const double textMb = double(e.document.text.size()) * 2 / (1024.0 * 1024);
    std::printf("%-5s %8lld ms  text %7lld chars (%.1f MB)  %3lld chapters  peak memory +%.1f MB "
                "(process %.1f MB, reading child %.1f MB)\n",
                inChild ? "child" : "here", ms, qlonglong(e.document.text.size()), textMb,
                qlonglong(e.document.chapters.size()), double(after - before) / 1024,
                double(after) / 1024, double(children.ru_maxrss) / 1024);
    return 0;
}

QString sentence(int i) {
    static const char* words[] = {"harbour", "lantern", "quietly", "morning", "stone",  "river",
                                  "because", "window",  "between", "letters", "garden", "seven"};
    QString s;
    for (int w = 0; w < 11; ++w)
        s += QString::fromLatin1(words[(i * 7 + w * 5) % 12]) + (w < 10 ? " " : ".");
    s[0] = s[0].toUpper();
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (const auto status = documents::RunExtractionWorkerIfAsked(argc, argv))
        return *status;
    if (argc == 4 && QByteArray(argv[1]) == "--extract") {
        QCoreApplication app(argc, argv);
        return extract(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]) == "child");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;

    // Words of random letters, so the EPUB's zip holds about 1 MB (real text packs tighter,
    // so a real 1 MB book carries more markup and pictures instead).
    QRandomGenerator random(7);
    const auto word = [&] {
        QString w;
        const int length = 2 + int(random.bounded(8));
        for (int i = 0; i < length; ++i)
            w += QChar(u'a' + int(random.bounded(26)));
        return w;
    };
    QList<fixtures::Section> sections;
    for (int c = 1; c <= 40; ++c) {
        fixtures::Section s{QStringLiteral("Chapter %1").arg(c), {}};
        for (int p = 0; p < 50; ++p) {
            QStringList words;
            for (int k = 0; k < 130; ++k)
                words.append(word());
            s.paragraphs.append(words.join(u' ') + u'.');
        }
        sections.append(s);
    }
    const QString epub = dir.filePath(QStringLiteral("book.epub"));
    fixtures::WriteEpub(epub, sections);

    // 300 pages of 40 lines, with a running head and page numbers.
    QList<QStringList> pages;
    for (int p = 0; p < 300; ++p) {
        QStringList lines;
        for (int l = 0; l < 40; ++l)
            lines.append(sentence(p * 40 + l));
        pages.append(lines);
    }
    const QString pdf = dir.filePath(QStringLiteral("book.pdf"));
    fixtures::WritePdf(pdf, pages, QStringLiteral("A Long Printed Book"), QStringLiteral("%1"));

    for (const QString& path : {epub, pdf, epub, pdf}) {
        static int run = 0;
        const QString where = run++ < 2 ? QStringLiteral("here") : QStringLiteral("child");
        std::printf("%s (%.1f MB file): ", qPrintable(QFileInfo(path).fileName()),
                    double(QFileInfo(path).size()) / (1024 * 1024));
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--extract"), path, where});
        if (!child.waitForFinished(300000)) {
            child.kill();
            child.waitForFinished(5000);
            std::printf("timed out\n");
        }
    }
    return 0;
}
