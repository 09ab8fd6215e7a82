// Extraction of a 1 MB EPUB and a 300-page PDF (both written here first): time and peak
// memory, each measured in a child process of its own so the writing does not count.
#include "documents/Document.h"
#include "support/DocumentFixtures.h"

#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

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

int extract(const QString& path) {
    const long before = peakKb();
    QElapsedTimer clock;
    clock.start();
    const documents::Extraction e = documents::ExtractDocument(path);
    const qint64 ms = clock.elapsed();
    const long after = peakKb();
    if (!e.ok()) {
        std::printf("failed: %s\n", qPrintable(e.failure));
        return 1;
    }
    const double textMb = double(e.document.text.size()) * 2 / (1024.0 * 1024);
    std::printf("%8lld ms  text %7lld chars (%.1f MB)  %3lld chapters  peak memory +%.1f MB "
                "(process %.1f MB)\n",
                ms, qlonglong(e.document.text.size()), textMb,
                qlonglong(e.document.chapters.size()), double(after - before) / 1024,
                double(after) / 1024);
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
    if (argc == 3 && QByteArray(argv[1]) == "--extract") {
        QCoreApplication app(argc, argv);
        return extract(QString::fromLocal8Bit(argv[2]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;

    // About 1 MB of text in 40 chapters.
    QList<fixtures::Section> sections;
    int n = 0;
    for (int c = 1; c <= 40; ++c) {
        fixtures::Section s{QStringLiteral("Chapter %1").arg(c), {}};
        for (int p = 0; p < 60; ++p) {
            QString paragraph;
            for (int k = 0; k < 6; ++k)
                paragraph += sentence(n++) + u' ';
            s.paragraphs.append(paragraph.trimmed());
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

    for (const QString& path : {epub, pdf}) {
        std::printf("%s (%.1f MB file): ", qPrintable(QFileInfo(path).fileName()),
                    double(QFileInfo(path).size()) / (1024 * 1024));
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--extract"), path});
        if (!child.waitForFinished(300000)) {
            child.kill();
            child.waitForFinished(5000);
            std::printf("timed out\n");
        }
    }
    return 0;
}
