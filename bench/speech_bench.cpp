// Speech figures: rendering speed against espeak-ng itself, the time from "Start Reading" to
// the first audio handed to the output, and the memory of reading a 20 MB text. Prints them;
// needs a sound server (scripts/pulse-null-sink.sh) for the reading figures.
#include "base/PathHelpers.h"
#include "speech/Synthesizer.h"
#include "speech/Voice.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"
#include "window/Form1.h"
#include "window/SpeechPanel.h"

#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

using namespace lumivox;

namespace {

const char* const kSentences[] = {
    "The morning train left the station a little after seven, and nobody on the platform "
    "seemed to mind the rain.",
    "She folded the letter twice, put it in her coat pocket, and walked down to the harbour.",
    "Numbers like 1984, 3.14 and 42 are read as words, while dates such as 12 March 2021 are "
    "spelled out.",
    "In the evening the lamps along the river came on one by one; the water turned from grey "
    "to gold.",
    "Why would anyone build a lighthouse so far from the sea? Nobody in the village knew.",
    "He counted the steps again: forty on the first flight, thirty-eight on the second, and "
    "none at all on the third.",
};

QByteArray englishText(qint64 bytes) {
    QByteArray text;
    text.reserve(bytes + 200);
    for (int i = 0; text.size() < bytes; ++i) {
        text += kSentences[i % std::size(kSentences)];
        text += (i % 4 == 3) ? "\n" : " ";
    }
    text.truncate(bytes);
    return text;
}

void runFor(int msecs) {
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Starts the peak-memory count afresh from what is resident now.
void resetPeakMemory() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// A memory figure of /proc/PID/status ("VmHWM:" the peak, "VmRSS:" now), in KiB.
qint64 memoryKb(const char* field, qint64 pid = 0) {
    QFile f(pid ? QString("/proc/%1/status").arg(pid) : QString("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}
qint64 peakMemoryKb(qint64 pid = 0) {
    return memoryKb("VmHWM:", pid);
}
qint64 currentMemoryKb() {
    return memoryKb("VmRSS:");
}

double timeProgram(const QString& program, const QStringList& args) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::printf("  (%s failed: %s)\n", qPrintable(program),
                    p.readAllStandardError().constData());
    return t.elapsed() / 1000.0;
}

int voiceIndexOf(const QString& description) {
    const auto voices = speech::VoiceCatalogue();
    for (int i = 0; i < voices.size(); ++i)
        if (voices[i].description == description)
            return i;
    return -1;
}

// (a) Rendering 200 KB into a WAV file, our program against espeak-ng with the same voice.
void renderingSpeed(const test::TestEnv& env, const QString& program) {
    const QString in = env.writeFile("200k.txt", englishText(200 * 1024));
    const int voice = voiceIndexOf("eSpeak NG English (America)");
    const double ours =
        timeProgram(program, {"--read-file", in, "--wav", env.path("ours.wav"), "--voice",
                              QString::number(voice), "--volume", "100", "--rate", "0"});
    const double theirs = timeProgram(
        "espeak-ng", {"-v", "en-us", "-s", "175", "-f", in, "-w", env.path("theirs.wav")});
    std::printf("(a) 200 KB text to WAV: lumivox --read-file %.2f s, espeak-ng -f -w %.2f s, "
                "ratio %.3f (goal <= 1.1)\n",
                ours, theirs, ours / theirs);
    std::printf("    WAV sizes: lumivox %lld bytes, espeak-ng %lld bytes\n",
                static_cast<long long>(QFileInfo(env.path("ours.wav")).size()),
                static_cast<long long>(QFileInfo(env.path("theirs.wav")).size()));
}

// (b) From the press of "Start Reading" to the first audio handed to the output.
// A null text reads what the text box already holds.
double firstAudioMsecs(Form1& form, const QByteArray& text) {
    if (!text.isNull())
        form.Text2->setPlainText(QString::fromUtf8(text));
    speech::Voice* previous = form.speechPanel->ReadingVoice();
    std::atomic<qint64> firstAudio{-1};
    QElapsedTimer clock;
    // The reading processes events before it queues its first piece: the tap goes on then.
    QTimer::singleShot(0, [&, previous] {
        speech::Voice* v = form.speechPanel->ReadingVoice();
        if (v && v != previous)
            v->setPlaybackTap([&](const int16_t*, size_t n) {
                if (n > 0 && firstAudio < 0)
                    firstAudio = clock.nsecsElapsed();
            });
    });
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (firstAudio >= 0 && clock.elapsed() > 3000) {
            stop.stop();
            form.PushButton2->click();     // pause: the reading waits...
            form.Text2->setPlainText("x"); // ...until a short reading replaces it
            form.PushButton2->click();
        }
    });
    stop.start(50);
    clock.start();
    form.PushButton2->click();
    return firstAudio / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Parts to run: "a", "b", "c" (all by default).
    const QString parts = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("abc");
    test::TestEnv env;
    const QString program = test::BuildFolder() + "/lumivox";

    if (parts.contains('a'))
        renderingSpeed(env, program);

    if (!speech::AudioOutputAvailable()) {
        std::printf("(b), (c): no audio output (start scripts/pulse-null-sink.sh)\n");
        return 0;
    }
    SetApplicationFolder(env.makeFolder("app"));
    test::ScriptedInteraction ui;
    Form1 form(ui, env.settings());
    form.Form_Load();
    const qint64 baseKb = peakMemoryKb();
    if (parts.contains('b')) {
        const double small = firstAudioMsecs(form, englishText(1024));
        // The 20 MB text goes into the text box; the benchmark's own copies are dropped and the
        // peak is counted afresh, so the figure is the window's own while it reads.
        form.Text2->setPlainText(QString::fromUtf8(englishText(20 * 1024 * 1024)));
        malloc_trim(0);
        resetPeakMemory();
        const qint64 loadedKb = currentMemoryKb();
        const double large = firstAudioMsecs(form, QByteArray());
        std::printf("(b) Start Reading to first audio: 1 KB text %.1f ms, 20 MB text %.1f ms "
                    "(goal < 150 ms)\n",
                    small, large);
        std::printf("(c) window process: %lld MB before the texts, %lld MB with the 20 MB text in "
                    "the text box, peak %lld MB while reading it (goal < 3 x 20 MB + 100 MB = "
                    "160 MB)\n",
                    baseKb / 1024, loadedKb / 1024, peakMemoryKb() / 1024);
    }

    if (!parts.contains('c'))
        return 0;
    // The same reading without a window: the command line reads the file aloud for a while.
    const QString in = env.writeFile("20m.txt", englishText(20 * 1024 * 1024));
    QProcess reader;
    reader.start(program, {"--read-file", in});
    reader.waitForStarted();
    runFor(5000);
    const qint64 cliPeakKb = peakMemoryKb(reader.processId());
    reader.kill();
    reader.waitForFinished();
    std::printf("(c) lumivox --read-file of the 20 MB text, peak memory after 5 s of speech: "
                "%lld MB (goal < 3 x 20 MB + 100 MB = 160 MB)\n",
                cliPeakKb / 1024);
    SetApplicationFolder(QString());
    return 0;
}
