#include "base/PathHelpers.h"
#include "speech/SplitStringByNumber.h"
#include "speech/Synthesizer.h"
#include "speech/Voice.h"
#include "support/AudioTools.h"
#include "support/EventLoop.h"
#include "support/FailingEngine.h"
#include "support/PrivateSoundServer.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"
#include "support/WindowWaits.h"
#include "window/Form1.h"
#include "window/SpeechPanel.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

using namespace lumivox;

// Failures while reading aloud: a voice that cannot speak and a sound server that goes away.
// Each test is its own process (the audio layer connects once per process), with a sound
// server of its own that the test may stop.

namespace {

const QString kLongText =
    QString("This sentence is read again and again, slowly and clearly. ").repeated(60);

struct ReadingWindow {
    test::TestEnv env;
    test::ScriptedInteraction ui;
    std::unique_ptr<Form1> form;

    ReadingWindow() {
        SetApplicationFolder(env.makeFolder("app"));
        form = std::make_unique<Form1>(ui, env.settings());
    }
    ~ReadingWindow() {
        form.reset();
        SetApplicationFolder(QString());
    }
    speech::Voice* voice() { return form->speechPanel->ReadingVoice(); }
    // Presses "Start Reading" and returns when the reading has ended, calling `during` once
    // the voice is heard. A reading that never ends is ended by closing the window.
    bool read(const QString& text, const std::function<void()>& during) {
        form->Text2->setPlainText(text);
        bool heard = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (voice() && voice()->processedUSecs() > 0) {
                watch.stop();
                heard = true;
                during();
            }
        });
        watch.start(20);
        QTimer::singleShot(60000, form.get(), [this] { form->close(); });
        test::ReadToTheEnd(*form);
        return heard;
    }
};

// The built program with a private settings folder, the given sound server and, when given,
// eSpeak NG data of the test's own. `whileRunning` is called once it has started.
struct ProgramRun {
    int status = -1;
    QString out, err;
};
ProgramRun runProgram(const test::TestEnv& env, const QStringList& args,
                      const QString& espeakData = QString(),
                      const std::function<void()>& whileRunning = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("XDG_CONFIG_HOME", env.path("config"));
    if (!espeakData.isEmpty())
        e.insert("ESPEAK_DATA_PATH", espeakData);
    p.setProcessEnvironment(e);
    p.start(test::BuildFolder() + "/lumivox", args);
    EXPECT_TRUE(p.waitForStarted(30000));
    if (whileRunning)
        whileRunning();
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << "the program did not end";
        p.kill();
        p.waitForFinished(30000);
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// eSpeak NG's data with one more voice that is listed but cannot be loaded: its name asks for
// a variant that does not exist. Returns the folder for ESPEAK_DATA_PATH.
QString espeakDataWithABrokenVoice(const test::TestEnv& env) {
    QProcess version;
    version.start("espeak-ng", {"--version"});
    EXPECT_TRUE(version.waitForFinished(30000));
    const QString installed =
        QString::fromUtf8(version.readAllStandardOutput()).section("Data at: ", 1).trimmed();
    const QDir data(installed);
    EXPECT_TRUE(data.exists()) << installed.toStdString();
    const QString copy = env.makeFolder("espeak/espeak-ng-data");
    QDir(copy).mkdir("lang");
    for (const QString& name : data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (name != "lang")
            QFile::link(data.filePath(name), copy + "/" + name);
    for (const QString& name :
         QDir(data.filePath("lang")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QFile::link(data.filePath("lang/" + name), copy + "/lang/" + name);
    env.writeFile("espeak/espeak-ng-data/lang/zz+nosuchvariant",
                  "name Broken Test Voice\nlanguage zz\n");
    return env.path("espeak");
}

// Sound streams playing on the test's server (its own silent stream included).
int playingStreams() {
    QProcess pactl;
    pactl.start("pactl", {"list", "short", "sink-inputs"});
    if (!pactl.waitForFinished(30000))
        return -1;
    return int(pactl.readAllStandardOutput().count('\n'));
}

} // namespace

TEST(SpeechFailures, AVoiceThatFailsWhileReadingIsReportedOnce) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    test::FailingEngineInstalled broken;
    ReadingWindow w;
    ASSERT_TRUE(w.form->Form_Load());
    w.form->Combo1->setCurrentIndex(w.form->Combo1->count() - 1); // "Broken Voice"
    // Many pieces are queued; the failure of the first ends the reading with one report.
    w.form->Text2->setPlainText(QString("Some words. ").repeated(30000));
    EXPECT_TRUE(test::ReadToTheEnd(*w.form));
    const QStringList texts = w.ui.messageTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith(
        "Class not registered\r\nin Vocatrix2021/08/31.Speak.SpeakLoud at line 134\r\r"))
        << texts[0].toStdString();
    EXPECT_EQ(w.form->PushButton2->text(), "Start Reading");
    EXPECT_EQ(w.form->mousePointer(), PointerDefault);

    // A working voice reads as before, without a report.
    w.form->Combo1->setCurrentIndex(0);
    w.form->Text2->setPlainText("Hello there.");
    EXPECT_TRUE(test::ReadToTheEnd(*w.form));
    EXPECT_EQ(w.ui.messageTexts().size(), 1);
    EXPECT_EQ(w.form->PushButton2->text(), "Start Reading");
}

TEST(SpeechFailures, ASoundServerThatGoesAwayEndsTheReadingWithTheNoAudioMessage) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    ReadingWindow w;
    ASSERT_TRUE(w.form->Form_Load());
    EXPECT_TRUE(w.read(kLongText, [&] { server.stop(); }));
    EXPECT_EQ(w.ui.messageTexts(), QStringList{speech::NoAudioDeviceText()});
    EXPECT_EQ(w.form->PushButton2->text(), "Start Reading");
    EXPECT_EQ(w.form->mousePointer(), PointerDefault);
    EXPECT_FALSE(w.form->isClosing()); // it ended by itself, not by the test's guard
}

TEST(SpeechFailures, AServerThatRefusesTheStreamIsSaidOnceForATwoPieceReading) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    // The server answers but has no sink: every playback stream is refused.
    QProcess pactl;
    pactl.start("pactl", {"unload-module", "module-null-sink"});
    ASSERT_TRUE(pactl.waitForFinished(30000) && pactl.exitCode() == 0);
    ReadingWindow w;
    ASSERT_TRUE(w.form->Form_Load());
    // More than one piece of the reading.
    w.form->Text2->setPlainText(QString("Some words. ").repeated(speech::PieceSize / 12 + 100));
    EXPECT_TRUE(test::ReadToTheEnd(*w.form));
    EXPECT_EQ(w.ui.messageTexts(), QStringList{speech::NoAudioDeviceText()});
    EXPECT_EQ(w.form->PushButton2->text(), "Start Reading");
    EXPECT_EQ(w.form->mousePointer(), PointerDefault);
    // Pressed again: the same one message, and still no crash.
    EXPECT_TRUE(test::ReadToTheEnd(*w.form));
    EXPECT_EQ(w.ui.messageTexts().size(), 2);
}

TEST(SpeechFailures, AReadingStartedAfterTheSoundServerCameBackIsHeard) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    ReadingWindow w;
    ASSERT_TRUE(w.form->Form_Load());
    EXPECT_TRUE(w.read(kLongText, [&] { server.stop(); }));
    EXPECT_EQ(w.ui.messageTexts(), QStringList{speech::NoAudioDeviceText()});
    test::runFor(3500); // longer than any reconnection the audio layer might try by itself

    ASSERT_TRUE(server.start());
    test::MonitorRecording recording;
    ASSERT_TRUE(recording.start());
    w.form->Text2->setPlainText("The sound server is back, and this is heard.");
    EXPECT_TRUE(test::ReadToTheEnd(*w.form));
    EXPECT_EQ(w.ui.messageTexts().size(), 1); // nothing more to say
    EXPECT_GT(w.voice()->processedUSecs(), 500000);
    EXPECT_GT(recording.loudSamples(), 22050 / 4);
    EXPECT_FALSE(w.form->isClosing());
}

TEST(SpeechFailures, TheCommandLineExitsWithOneWhenTheVoiceFailsOrTheSoundServerGoesAway) {
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    test::TestEnv env;
    const QString data = espeakDataWithABrokenVoice(env);
    const ProgramRun list = runProgram(env, {"--list-voices"}, data);
    const QStringList lines = list.out.split('\n').filter("\teSpeak NG Broken Test Voice");
    ASSERT_EQ(lines.size(), 1) << list.out.toStdString();
    const QString broken = lines[0].section('\t', 0, 0);
    const QString file = env.writeFile("in.txt", "Hello there.");
    for (const QStringList& source :
         {QStringList{"--read-text", "Hello there."}, QStringList{"--read-file", file}}) {
        const ProgramRun r = runProgram(env, source + QStringList{"--voice", broken}, data);
        EXPECT_EQ(r.status, 1) << source[0].toStdString();
        EXPECT_EQ(r.err, "lumivox: Class not registered\n");
    }
    // A reading shorter than the output's buffer still ends.
    ProgramRun r = runProgram(env, {"--read-text", "."});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();

    // The sound server stops while the program reads aloud.
    const int before = playingStreams();
    r = runProgram(env, {"--read-text", kLongText}, QString(), [&] {
        EXPECT_TRUE(test::runUntil([&] { return playingStreams() > before; }, 30000));
        server.stop();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumivox: " + speech::NoAudioDeviceText() + "\n");
}
