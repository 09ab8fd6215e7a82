// Prints how fast the folder import and the text box are on this machine:
//  1. importing a generated tree of 50,000 files in 2,000 folders, against
//     `find DIR -name '*.txt'` on the same tree (goal: at most 3 times find's time);
//  2. loading a 20 MB text of long lines into Text2 (goal: under 1 s, peak memory under 3x the
//     text + 100 MB), and 40 MB of 19-character lines (goal: under 2 s, under 3x + 150 MB).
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
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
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

// The peak resident size since the last resetPeak() (VmHWM), in MiB.
double peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Starts a new peak: each case's peak is its own.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Loads a generated text into Text2 and prints time and memory against the goals.
void loadIntoText2(Form1& form, const QString& path, const char* name, double seconds,
                   double extraMiB) {
    const double textMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    form.Text2->clear();
    QCoreApplication::processEvents();
    resetPeak();
    const double before = residentMiB();
    StallMeter stall;
    QElapsedTimer clock;
    clock.start();
    form.input->textPanel().showFileText(path);
    form.Text2->repaint(); // the first screenful laid out and drawn
    const qint64 loadNs = clock.nsecsElapsed();
    QCoreApplication::processEvents();
    std::printf(
        "Text2 load, %s: %.1f MiB text (%lld characters, %d paragraphs) in %.3f s (goal < %.0f "
        "s)\n",
        name, textMiB, static_cast<long long>(form.Text2->document()->characterCount()),
        form.Text2->document()->blockCount(), double(loadNs) / 1e9, seconds);
    std::printf("Text2 load, %s: resident before %.0f MiB, peak %.0f MiB, peak increase %.0f MiB; "
                "goal: increase < 3 x text + %.0f = %.0f MiB\n",
                name, before, peakMiB(), peakMiB() - before, extraMiB, 3 * textMiB + extraMiB);
    std::printf("Text2 load, %s: longest time without events during the load %lld ms\n", name,
                static_cast<long long>(stall.worst));
    form.Text2->clear();
    QCoreApplication::processEvents();
}

QString writeText(const QString& path, const QByteArray& unit, qsizetype bytes) {
    QByteArray text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes)
        text += unit;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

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

    // 2. Texts into Text2: 20 MB of long lines, then 40 MB of short (19-character) lines.
    {
        const QString longLines = writeText(
            work.filePath(QStringLiteral("long.txt")),
            "The keeper climbed the one hundred and twelve steps, wiped the lens, wound the "
            "clockwork and watched the sea change colour from silver to slate to blue. "
            "\xc3\x9c"
            "n"
            "\xc3\xaf"
            "c"
            "\xc3\xb6"
            "d"
            "\xc3\xa9"
            ".\n",
            20 * 1024 * 1024);
        loadIntoText2(form, longLines, "20 MB of long lines", 1, 100);
        QFile::remove(longLines);
        const QString shortLines = writeText(work.filePath(QStringLiteral("short.txt")),
                                             "eighteen chars ok.\n", 40 * 1024 * 1024);
        loadIntoText2(form, shortLines, "40 MB of 19-character lines", 2, 150);
        QFile::remove(shortLines);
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
        while (form.input->fileList().walking())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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
