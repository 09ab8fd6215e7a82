// Prints how fast the folder import and the text box are on this machine:
//  1. importing a generated tree of 50,000 files in 2,000 folders, against
//     `find DIR -name '*.txt'` on the same tree (goal: at most 3 times find's time);
//  2. loading a 20 MB text into Text2 (goal: under 1 s, peak memory under 3x the text + 100 MB).
// Not a test: it prints figures and checks nothing.
#include "base/HeadlessInteraction.h"
#include "base/Interaction.h"
#include "base/SettingsStore.h"
#include "input/FolderWalk.h"
#include "window/FileList.h"
#include "window/Form1.h"
#include "window/InputArea.h"
#include "window/TextPanel.h"

#include <cstdio>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <sys/resource.h>
#include <unistd.h>

using namespace lumivox;

namespace {

double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The longest time the window's thread went without running its timer while work ran.
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    StallMeter() {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
};

void makeTree(const QString& root, int folders, int filesPerFolder) {
    // 50 first-level folders, the rest spread below them.
    const int top = 50;
    const QByteArray text = "A few words of text.\n";
    for (int f = 0; f < folders; ++f) {
        const QString dir = f < top ? QStringLiteral("%1/d%2").arg(root).arg(f)
                                    : QStringLiteral("%1/d%2/s%3").arg(root).arg(f % top).arg(f);
        QDir().mkpath(dir);
        for (int i = 0; i < filesPerFolder; ++i) {
            QFile file(QStringLiteral("%1/file%2.txt").arg(dir).arg(i));
            if (file.open(QIODevice::WriteOnly))
                file.write(text);
        }
    }
}

qint64 timeFind(const QString& root, int& lines) {
    QElapsedTimer clock;
    clock.start();
    QProcess find;
    find.start(QStringLiteral("find"), {root, QStringLiteral("-name"), QStringLiteral("*.txt")});
    find.waitForFinished(-1);
    lines = int(find.readAllStandardOutput().count('\n'));
    return clock.nsecsElapsed();
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    // The benchmark opens no dialog; a message would mean something went wrong.
    HeadlessInteraction ui([](const QString& text, const QString&, MessageButtons, MessageIcon) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    });
    SettingsStore settings(work.filePath(QStringLiteral("settings.ini")));
    Form1 form(ui, settings);
    form.Form_Load();
    form.show();
    QCoreApplication::processEvents();

    // 2. A 20 MB text into Text2 (first, so the peak is this load's).
    {
        const QString path = work.filePath(QStringLiteral("big.txt"));
        const QByteArray paragraph =
            "The keeper climbed the one hundred and twelve steps, wiped the lens, wound the "
            "clockwork and watched the sea change colour from silver to slate to blue. Ünïcödé.\n";
        QByteArray bytes;
        bytes.reserve(20 * 1024 * 1024 + paragraph.size());
        while (bytes.size() < 20 * 1024 * 1024)
            bytes += paragraph;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        const double textMiB = double(bytes.size()) / (1024.0 * 1024.0);
        bytes = QByteArray();

        const double before = residentMiB();
        StallMeter stall;
        QElapsedTimer clock;
        clock.start();
        form.input->textPanel().showFileText(path);
        form.Text2->repaint(); // the first screenful laid out and drawn
        const qint64 loadNs = clock.nsecsElapsed();
        QCoreApplication::processEvents();
        std::printf("Text2 load: %.1f MiB text (%lld characters) in %.3f s (goal < 1 s)\n", textMiB,
                    static_cast<long long>(form.Text2->document()->characterCount()),
                    double(loadNs) / 1e9);
        std::printf("Text2 load: resident before %.0f MiB, peak %.0f MiB, peak increase %.0f MiB; "
                    "goal: peak < 3 x text + 100 = %.0f MiB\n",
                    before, peakMiB(), peakMiB() - before, 3 * textMiB + 100);
        std::printf("Text2 load: longest time without events during the load %lld ms\n",
                    static_cast<long long>(stall.worst));
        form.Text2->clear();
    }

    // 1. The folder import against find.
    {
        const QString root = work.filePath(QStringLiteral("tree"));
        QElapsedTimer clock;
        clock.start();
        makeTree(root, 2000, 25);
        std::printf("tree: 50,000 files in 2,000 folders made in %.1f s\n",
                    double(clock.nsecsElapsed()) / 1e9);
        int findLines = 0;
        timeFind(root, findLines); // warm the caches for both
        const qint64 findNs = timeFind(root, findLines);

        clock.restart();
        int walked = 0;
        ImportFolderTree(root, QStringLiteral("*.txt"), [&](const QString&) { ++walked; });
        const qint64 walkNs = clock.nsecsElapsed();

        StallMeter stall;
        clock.restart();
        form.input->fileList().importFolderTree(root, QStringLiteral("*.txt"));
        const qint64 listNs = clock.nsecsElapsed();
        const int listed = form.ListView1->topLevelItemCount();

        std::printf("find: %d files in %.3f s\n", findLines, double(findNs) / 1e9);
        std::printf("walk (ImportFolderTree, no window): %d files in %.3f s, ratio %.2f\n", walked,
                    double(walkNs) / 1e9, double(walkNs) / double(findNs));
        std::printf("import into ListView1 (worker walk + list): %d files in %.3f s, ratio %.2f "
                    "(goal <= 3)\n",
                    listed, double(listNs) / 1e9, double(listNs) / double(findNs));
        std::printf("import into ListView1: longest time without events %lld ms\n",
                    static_cast<long long>(stall.worst));
    }
    return 0;
}
