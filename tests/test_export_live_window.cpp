// The window stays alive during an export: the voice list refreshes, a reading goes on
// sounding (into the null sink), and closing ends everything at once with TEMP clean. The
// real engine and lame.
#include "speech/Voice.h"
#include "support/AudioTools.h"
#include "support/EventLoop.h"
#include "support/ExportWait.h"
#include "support/PrivateSoundServer.h"
#include "support/WindowFixture.h"
#include "support/WindowWaits.h"
#include "window/Form1.h"
#include "window/Form1Export.h"
#include "window/SpeechPanel.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>

using namespace lumivox;
using lumivox::test::runUntil;

namespace {

// A single sentence repeated 60 times. whileReading puts it into Text2 so that the reading can
// still be sounding when an export has started and finished.
const QString kLongReading =
    QString("This sentence is read again and again while the export goes on. ").repeated(60);

// Each test starts the real window in SetUp. It then lists long texts, hooks an action to the
// export's first progress report, and clicks PushButton8 to export. The tests read the outcome
// from the message texts, the MP3 files and the temporary folder.
struct LiveWindow : test::WindowFixture {
    ExportController* controller = nullptr;

    void SetUp() override {
        test::WindowFixture::SetUp();
        ASSERT_TRUE(start());
        // Every helper below connects to this controller's signals. If no child named
        // "ExportController" exists, the ASSERT ends the test here, before any helper can use a
        // null controller.
        controller = form->findChild<ExportController*>("ExportController");
        ASSERT_NE(controller, nullptr);
        // Option2 is set in SetUp, so in every test the MP3 is expected at the source's path with
        // the .mp3 extension, e.g. docs/first.mp3.
        form->Option2->setChecked(true); // MP3 files beside their sources
    }
    // Writes 120 identical lines under docs/ and lists the path in column 0 of ListView1. The
    // export reads its sources from that column.
    QString addLongText(const QString& name) {
        QByteArray text;
        for (int i = 0; i < 120; ++i)
            text += "A line of the exported text, spoken into a file while the window lives.\n";
        const QString path = env.writeFile("docs/" + name, text);
        auto* item = new QTreeWidgetItem(form->ListView1);
        item->setText(0, path);
        return path;
    }
    void atFirstProgress(std::function<void()> action) {
        // The flag is shared by every copy of the lambda. Only the first progressed signal runs
        // the action; later reports find the flag true and do nothing. The connection lasts as
        // long as the form, because the form is the receiver.
        auto once = std::make_shared<bool>(false);
        QObject::connect(controller, &ExportController::progressed, form.get(), [=] {
            if (!*once) {
                *once = true;
                action();
            }
        });
    }
    // This is null until a reading has started. whileReading checks it before asking for
    // processedUSecs.
    speech::Voice* readingVoice() { return form->speechPanel->ReadingVoice(); }
    // Starts reading the long text and calls `during` (from the reading's own loop) once it
    // sounds.
    void whileReading(const std::function<void()>& during) {
        form->Text2->setPlainText(kLongReading);
        auto started = std::make_shared<bool>(false);
        auto* watch = new QTimer(form.get());
        // The poll runs every 20 ms. The timer is stopped before `during` is called, so `during`
        // runs at most once even if it spins the event loop itself, as runUntil does.
        QObject::connect(watch, &QTimer::timeout, form.get(), [=, this] {
            if (!*started && readingVoice() && readingVoice()->processedUSecs() > 0) {
                *started = true;
                watch->stop();
                during();
            }
        });
        watch->start(20);
        // This bound closes the window after 120 s, so ReadToTheEnd returns even if the reading
        // never starts or `during` hangs.
        QTimer::singleShot(120000, form.get(), [this] { form->close(); }); // a bound
        test::ReadToTheEnd(*form);
        EXPECT_TRUE(*started) << "the reading never started";
    }
    QStringList tempLeftovers() const {
        return QDir(env.tempFolder())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            .filter(QRegularExpression("^(?!pulse-)"));
    }
};

} // namespace

TEST_F(LiveWindow, RefreshingTheVoiceListDuringAnExportCompletesAndTheExportFinishes) {
    addLongText("first.txt");
    const int voices = form->Combo1->count();
    bool refreshed = false;
    atFirstProgress([&] {
        QElapsedTimer t;
        t.start();
        form->PushButton13->click(); // would wait for the engine the export held
        // The refresh counts as working if its click returned within 20 s while the export was
        // running.
        refreshed = t.elapsed() < 20000;
    });
    form->PushButton8->click();
    test::waitForExport(*controller);
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(form->Combo1->count(), voices);
    // The refresh's box comes first, before the export's closing "Done.". This shows the refresh
    // finished during the export rather than after it.
    ASSERT_EQ(ui.messageTexts().size(), 2) << ui.messageTexts().join("|").toStdString();
    EXPECT_TRUE(ui.messageTexts()[0].startsWith("Done.\r\rList has been refreshed"));
    EXPECT_EQ(ui.messageTexts()[1], "Done.");
    EXPECT_TRUE(QFile::exists(env.path("docs/first.mp3")));
    EXPECT_TRUE(tempLeftovers().isEmpty());
}

TEST_F(LiveWindow, AReadingGoesOnSoundingWhileAnExportRuns) {
    addLongText("first.txt");
    qint64 heardDuringExport = 0;
    whileReading([&] {
        atFirstProgress([&] {
            const qint64 at = readingVoice()->processedUSecs();
            // Half a second more of the reading reaches the sound server during the export.
            EXPECT_TRUE(runUntil([&] { return readingVoice()->processedUSecs() > at + 500000; }));
            heardDuringExport = readingVoice()->processedUSecs() - at;
        });
        form->PushButton8->click(); // the export, while the reading sounds
        test::waitForExport(*controller);
        EXPECT_EQ(ui.messageTexts(), QStringList{"Done."});
        // The export's end must not stop the reading. The voice is still speaking here, and the
        // close on the next line is what ends it.
        EXPECT_EQ(readingVoice()->runningState(), speech::Voice::SRSEIsSpeaking);
        form->close(); // ends the reading
    });
    EXPECT_GT(heardDuringExport, 500000);
    EXPECT_TRUE(QFile::exists(env.path("docs/first.mp3")));
}

TEST_F(LiveWindow, AReadingStartedDuringAnExportIsHeardAndTheExportFinishes) {
    // A sound server of the test's own, so what its sink plays is this reading alone.
    test::PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    test::MonitorRecording recording;
    ASSERT_TRUE(recording.start());
    addLongText("first.txt");
    addLongText("second.txt");
    bool started = false;
    QString captionWhileExporting;
    qint64 loudBefore = 0;
    atFirstProgress([&] {
        loudBefore = recording.loudSamples();
        form->Text2->setPlainText("Typed while the export runs. It is read aloud at once.");
        form->PushButton2->click();
        started = true;
        captionWhileExporting = form->PushButton2->text();
    });
    form->PushButton8->click();
    EXPECT_TRUE(runUntil([&] { return ui.messageTexts().contains("Done."); }, 300000));
    EXPECT_TRUE(started);
    // "Pause" as the caption shows the reading started at once, while the export was still
    // running.
    EXPECT_EQ(captionWhileExporting, "Pause");
    EXPECT_TRUE(runUntil([&] { return form->PushButton2->text() == "Start Reading"; }, 60000));
    ASSERT_NE(readingVoice(), nullptr);
    EXPECT_EQ(readingVoice()->takeFailure(), nullptr);
    EXPECT_GT(readingVoice()->processedUSecs(), 1000000);
    // At 22050 samples a second, 11025 loud samples are half a second of sound.
    EXPECT_GT(recording.loudSamples() - loudBefore, 22050 / 2); // half a second of speech
    EXPECT_EQ(ui.messageTexts(), QStringList{"Done."});
    EXPECT_TRUE(QFile::exists(env.path("docs/first.mp3")));
    EXPECT_TRUE(QFile::exists(env.path("docs/second.mp3")));
}

TEST_F(LiveWindow, ClosingDuringAReadingAndAnExportEndsAtOnceWithTempClean) {
    form->show();
    addLongText("first.txt");
    addLongText("second.txt");
    QElapsedTimer sinceClose;
    qint64 exportEndedAfter = -1;
    whileReading([&] {
        atFirstProgress([&] {
            // Closed from the event loop, not from inside the progress report.
            QTimer::singleShot(200, form.get(), [&] {
                sinceClose.start();
                form->close();
            });
        });
        form->PushButton8->click();
        test::waitForExport(*controller);
        // This is measured from the close inside the 200 ms timer. The next check requires it to
        // be non-negative.
        exportEndedAfter = sinceClose.elapsed();
    });
    const qint64 allEndedAfter = sinceClose.elapsed();
    std::printf("export ended %lld ms after the close, the reading %lld ms after it\n",
                static_cast<long long>(exportEndedAfter), static_cast<long long>(allEndedAfter));
    EXPECT_GE(exportEndedAfter, 0);
    EXPECT_LT(allEndedAfter, 3000); // one second on an idle machine; generous for a loaded one
    // A close is not a cancel, so no "Cancelled." or "Done." box appears.
    EXPECT_TRUE(ui.messageTexts().isEmpty());
    EXPECT_TRUE(tempLeftovers().isEmpty()) << tempLeftovers().join(' ').toStdString();
    // The ".*" pattern with Hidden also catches hidden partial files that the export may write
    // while it works.
    EXPECT_EQ(QDir(env.path("docs")).entryList({"*.mp3", ".*"}, QDir::Files | QDir::Hidden),
              QStringList());
}
