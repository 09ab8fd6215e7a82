/*
 * Tests the main window's speech controls against the installed engines, inside a WindowFixture
 * with its own settings. Each test calls load() to run the form's start-up, then drives controls
 * found by name and checks slider values, frame titles, stored settings and the messages the
 * scripted interaction recorded. The areas covered are start-up values, the voice list, the
 * refresh and add-voices buttons, reading aloud with pause and resume, and slider moves during
 * speech. Closing mid-reading, saving a wave file, the speed test and a voice that cannot load are
 * tested too. RenderVoice() being null after a save or speed test shows that the rendering voice
 * was released.
 */
#include "base/PathHelpers.h"
#include "speech/Synthesizer.h"
#include "speech/Voice.h"
#include "support/AudioTools.h"
#include "support/EventLoop.h"
#include "support/FailingEngine.h"
#include "support/WindowFixture.h"
#include "support/WindowWaits.h"
#include "window/Form1.h"
#include "window/SaveToWav.h"
#include "window/SpeechPanel.h"

#include <gtest/gtest.h>
#include <mutex>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QUrl>

using namespace lumivox;
using lumivox::test::runFor;
using lumivox::test::runUntil;

namespace {

// Sixty repeats of one sentence, so a reading is still going when a test acts on it partway
// through.
const QString kLongText =
    QString("This sentence is read again and again, slowly and clearly. ").repeated(60);

// The real main window in a private world, with its speech controls.
struct SpeechWindow : test::WindowFixture {
    // False when start-up stops early, as it does when no engine is found; the test then checks
    // that later start-up steps did not run.
    bool load() { return start(); }
    QString setting(const char* key) { return env.settings().read(key, "<none>"); }
    QPushButton* readButton() { return control<QPushButton>("PushButton2"); }
    // Null before any reading has started and after the window was closed during one.
    speech::Voice* readingVoice() { return form->speechPanel->ReadingVoice(); }
    // Runs `during` once the reading has started, then presses the button that started it.
    void readWhile(const QString& text, const std::function<void()>& during) {
        // Setting the text resets the read button's caption to "Start Reading", so ReadToTheEnd
        // presses a button that starts a fresh reading.
        control<QPlainTextEdit>("Text2")->setPlainText(text);
        QTimer watch;
        // Polled every 20 ms; the timer is stopped before `during` runs, so `during` runs once and
        // only after the voice has produced sound.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (readingVoice() && readingVoice()->processedUSecs() > 0) {
                watch.stop();
                during();
            }
        });
        watch.start(20);
        // A reading that went wrong must not hold the test for the whole text.
        QTimer::singleShot(60000, form.get(), [this] { form->close(); });
        // Runs the event loop until the reading ends, so the watch timer and `during` fire inside
        // this call.
        test::ReadToTheEnd(*form);
        // A timer still active means the voice never reported processed time before the reading
        // ended.
        EXPECT_FALSE(watch.isActive()) << "the reading never started";
    }
};

} // namespace

// With nothing stored, start-up writes volume 50 and rate -3 to the settings and puts both values
// in the frame titles, with no message.
TEST_F(SpeechWindow, FirstStartStoresVolumeAndRateAndShowsThemInTheFrames) {
    ASSERT_TRUE(load());
    EXPECT_EQ(control<QSlider>("Slider1")->value(), 50);
    EXPECT_EQ(control<QSlider>("Slider2")->value(), -3);
    EXPECT_EQ(setting("Volume Level"), "50");
    EXPECT_EQ(setting("Speech Rate"), "-3");
    EXPECT_EQ(control<QGroupBox>("Frame1")->title(), "Volume Level = 50");
    EXPECT_EQ(control<QGroupBox>("Frame4")->title(), "Speech Rate = -3");
    EXPECT_TRUE(ui.shown.isEmpty());
}

// An unreadable rate such as "abc" loads as 0 and gives no message.
TEST_F(SpeechWindow, StoredValuesAreRestoredAndUnreadableOnesGiveZero) {
    env.settings().write("Volume Level", "72.5");
    env.settings().write("Speech Rate", "abc");
    ASSERT_TRUE(load());
    EXPECT_EQ(control<QSlider>("Slider1")->value(), 72); // halves go to even
    EXPECT_EQ(control<QSlider>("Slider2")->value(), 0);
    EXPECT_EQ(control<QGroupBox>("Frame1")->title(), "Volume Level = 72");
    EXPECT_EQ(control<QGroupBox>("Frame4")->title(), "Speech Rate = 0");
}

TEST_F(SpeechWindow, VoiceListFollowsTheCatalogueAndTheSavedIndex) {
    const auto voices = speech::VoiceCatalogue();
    struct Case {
        QString saved;
        int selected;
    };
    for (const Case& c : {Case{"<none>", 0}, Case{"2", 2},
                          Case{QString::number(voices.size() - 1), int(voices.size() - 1)},
                          Case{QString::number(voices.size()), -1}, Case{"1000", -1}}) {
        if (c.saved != "<none>")
            env.settings().write("Combo1", c.saved);
        ui.shown.clear();
        // Start-up runs again each iteration, rebuilding the list and reading the saved index
        // anew.
        ASSERT_TRUE(load());
        auto* combo = control<QComboBox>("Combo1");
        // The combo holds every catalogue voice in catalogue order, text for text.
        ASSERT_EQ(combo->count(), voices.size());
        for (int i = 0; i < combo->count(); ++i)
            ASSERT_EQ(combo->itemText(i), voices[i].description);
        if (c.selected >= 0) {
            EXPECT_EQ(combo->currentIndex(), c.selected) << c.saved.toStdString();
            EXPECT_TRUE(ui.shown.isEmpty());
            continue;
        }
        // A saved index beyond the list is said once; the locale's voice (the first) is
        // chosen and stored.
        EXPECT_EQ(combo->currentIndex(), 0) << c.saved.toStdString();
        EXPECT_EQ(setting("Combo1"), "0");
        ASSERT_EQ(ui.messageTexts().size(), 1);
        EXPECT_TRUE(ui.messageTexts()[0].startsWith("The saved voice number " + c.saved + " is"));
        ui.shown.clear();
    }
    {
        auto* combo = control<QComboBox>("Combo1");
        // Needs at least four voices; changing the selection stores the new index at once.
        combo->setCurrentIndex(3);
        EXPECT_EQ(setting("Combo1"), "3");
    }
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(SpeechWindow, RefreshListSaysDoneAndAddVoicesOffersASearch) {
    ASSERT_TRUE(load());
    // Refreshing the list keeps the current selection (index 4 here, so at least five voices are
    // assumed).
    control<QComboBox>("Combo1")->setCurrentIndex(4);
    control<QPushButton>("PushButton13")->click();
    EXPECT_EQ(ui.messageTexts(),
              QStringList{"Done.\r\rList has been refreshed with the latest voices found within "
                          "the installed text-to-speech engines."});
    EXPECT_EQ(control<QComboBox>("Combo1")->currentIndex(), 4);

    ui.shown.clear();
    const QString question =
        "This software uses the eSpeak NG and Flite speech engines as its backbone. If you "
        "would like to add voices, you need to:\r\n\r\n1. Install them with your system's "
        "package manager (for example more eSpeak NG or MBROLA voices).\r\n2. Click the "
        "'Refresh List' button in this software.\r\n\r\nWould you like to see the voices "
        "available for download on the web?";
    // The scripted answer is set before the click, so the question shown by the button receives
    // it; with No nothing further is shown.
    ui.answerMessage(MessageAnswer::No);
    control<QPushButton>("PushButton12")->click();
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, question);
    EXPECT_EQ(ui.shown[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(ui.shown[0].caption, "Lumivox");

    // The list now holds the first question, the repeated question and, at index 2, the request to
    // open the search in the desktop.
    ui.answerMessage(MessageAnswer::Yes);
    control<QPushButton>("PushButton12")->click();
    ASSERT_EQ(ui.shown.size(), 3);
    EXPECT_EQ(ui.shown[2].kind, "openInDesktop");
    // Compared in percent-encoded form, so spaces show as %20.
    EXPECT_EQ(QUrl(ui.shown[2].text).query(QUrl::FullyEncoded),
              "q=linux%20text%20to%20speech%20voices");
}

TEST_F(SpeechWindow, NoEngineEndsTheStartWithItsMessage) {
    // Engines are shown again straight after load and before any assertion, so an early return
    // cannot leave them hidden.
    speech::seam::HideInstalledEngines(true);
    const bool started = load();
    speech::seam::HideInstalledEngines(false);
    EXPECT_FALSE(started);
    EXPECT_EQ(ui.messageTexts(),
              QStringList{"No voices found within the installed text-to-speech engines."});
    // The later start-up steps did not run.
    EXPECT_EQ(control<QGroupBox>("Frame1")->title(), "Volume Control");
}

TEST_F(SpeechWindow, SliderChangesAreShownStoredAndRefusedWhileSaving) {
    ASSERT_TRUE(load());
    control<QSlider>("Slider1")->setValue(80);
    control<QSlider>("Slider2")->setValue(7);
    EXPECT_EQ(control<QGroupBox>("Frame1")->title(), "Volume Level = 80");
    EXPECT_EQ(control<QGroupBox>("Frame4")->title(), "Speech Rate = 7");
    EXPECT_EQ(setting("Volume Level"), "80");
    EXPECT_EQ(setting("Speech Rate"), "7");

    // With a save in progress every slider move is refused: the slider returns to its stored value
    // and one refusal is shown per move.
    form->SaveBusy = true;
    const QString refusal = "You can not adjust because file is being saved now.";
    control<QSlider>("Slider1")->setValue(20);
    EXPECT_EQ(control<QSlider>("Slider1")->value(), 80);
    EXPECT_EQ(setting("Volume Level"), "80");
    EXPECT_EQ(control<QGroupBox>("Frame1")->title(), "Volume Level = 80");
    EXPECT_EQ(ui.messageTexts(), QStringList{refusal}); // once

    // With nothing stored the sliders go back to 100 and 0.
    {
        // Clears the settings file itself, so the refused moves below find no stored volume or
        // rate.
        QSettings raw(env.settingsFile(), QSettings::IniFormat);
        raw.clear();
        raw.sync();
    }
    env.settings().write("Combo1", "0");
    // Both moves are refused; with nothing stored the sliders fall back to 100 and 0. The refusal
    // count rises from one to three, and no volume is written back.
    control<QSlider>("Slider1")->setValue(20);
    control<QSlider>("Slider2")->setValue(-8);
    EXPECT_EQ(control<QSlider>("Slider1")->value(), 100);
    EXPECT_EQ(control<QSlider>("Slider2")->value(), 0);
    EXPECT_EQ(setting("Volume Level"), "<none>");
    EXPECT_EQ(ui.messageTexts(), (QStringList{refusal, refusal, refusal}));
}

TEST_F(SpeechWindow, StartReadingWithoutTextOnlySaysSo) {
    ASSERT_TRUE(load());
    readButton()->click();
    EXPECT_EQ(ui.messageTexts(), QStringList{"No text to read. Select a file above to read."});
    EXPECT_EQ(readButton()->text(), "Start Reading");
    EXPECT_EQ(form->mousePointer(), PointerDefault);
    // With no text no voice is created, so the reading voice stays null.
    EXPECT_EQ(readingVoice(), nullptr);
}

TEST_F(SpeechWindow, WhileSavingTestSpeedIsIgnoredButAReadingIsHeard) {
    ASSERT_TRUE(load());
    control<QPlainTextEdit>("Text2")->setPlainText("Hello.");
    form->SaveBusy = true;
    // The speed test does nothing at all while saving: no rendering voice and no message.
    control<QPushButton>("PushButton14")->click();
    EXPECT_EQ(RenderVoice(), nullptr);
    EXPECT_TRUE(ui.shown.isEmpty());
    // Reading aloud is not a save: it starts and is heard while a file is saved.
    EXPECT_TRUE(test::ReadToTheEnd(*form));
    ASSERT_NE(readingVoice(), nullptr);
    // More than 0.3 s of audio was processed, so the reading was actually heard and not just
    // started.
    EXPECT_GT(readingVoice()->processedUSecs(), 300000);
    EXPECT_EQ(readButton()->text(), "Start Reading");
    EXPECT_TRUE(form->SaveBusy);
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(SpeechWindow, AReadingShowsPauseAndEndsWithStartReading) {
    ASSERT_TRUE(load());
    QString during, pointer;
    control<QPlainTextEdit>("Text2")->setPlainText("Hello there.");
    // A zero-delay timer fires inside ReadToTheEnd's event loop after the click, capturing the
    // caption and pointer while reading.
    QTimer::singleShot(0, [&] {
        during = readButton()->text();
        pointer = QString::number(form->mousePointer());
    });
    EXPECT_TRUE(test::ReadToTheEnd(*form));
    EXPECT_EQ(during, "Pause");
    EXPECT_EQ(pointer, "11");
    EXPECT_EQ(readButton()->text(), "Start Reading");
    EXPECT_EQ(form->mousePointer(), PointerDefault);
    // The voice stays after the reading, in the done state.
    ASSERT_NE(readingVoice(), nullptr); // kept after the reading
    EXPECT_EQ(readingVoice()->runningState(), speech::Voice::SRSEDone);
    EXPECT_GT(readingVoice()->processedUSecs(), 300000);
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(SpeechWindow, PauseFreezesTheReadingAndResumeGoesOn) {
    ASSERT_TRUE(load());
    readWhile(kLongText, [&] {
        readButton()->click();
        EXPECT_EQ(readButton()->text(), "Resume");
        // Waits before sampling so the pause has taken effect; the next 400 ms must add no
        // processed time.
        runFor(150);
        const qint64 atPause = readingVoice()->processedUSecs();
        runFor(400);
        EXPECT_EQ(readingVoice()->processedUSecs(), atPause);
        readButton()->click();
        EXPECT_EQ(readButton()->text(), "Pause");
        // After resuming, more than 0.2 s of further audio must be processed.
        EXPECT_TRUE(runUntil([&] { return readingVoice()->processedUSecs() > atPause + 200000; }));
        // A new text resets the caption while the old voice goes on; the next press reads
        // the new text with a new voice, nested in the first reading.
        control<QPlainTextEdit>("Text2")->setPlainText("Short.");
        EXPECT_EQ(readButton()->text(), "Start Reading");
        // A QPointer becomes null when the voice is deleted, which the check after the nested
        // reading relies on.
        QPointer<speech::Voice> first = readingVoice();
        EXPECT_EQ(first->runningState(), speech::Voice::SRSEIsSpeaking);
        EXPECT_TRUE(test::ReadToTheEnd(*form)); // the new text has been read
        EXPECT_TRUE(first.isNull());            // the old voice was released
        EXPECT_EQ(readingVoice()->runningState(), speech::Voice::SRSEDone);
        EXPECT_EQ(readButton()->text(), "Start Reading");
    });
    EXPECT_EQ(readButton()->text(), "Start Reading");
    EXPECT_EQ(form->mousePointer(), PointerDefault);
}

TEST_F(SpeechWindow, SliderMovesChangeTheSpeechInProgress) {
    ASSERT_TRUE(load());
    // Starting values differ from the later moves, so each move is a real change during speech.
    control<QSlider>("Slider1")->setValue(100);
    control<QSlider>("Slider2")->setValue(-10);
    readWhile(kLongText, [&] {
        speech::Voice* voice = readingVoice();
        std::mutex m;
        qint64 blocks = 0, loud = 0;
        // The counters share a mutex with the test thread; `loud` counts blocks that hold any
        // nonzero sample.
        voice->setPlaybackTap([&](const int16_t* s, size_t n) {
            std::lock_guard lock(m);
            ++blocks;
            loud += std::any_of(s, s + n, [](int16_t v) { return v != 0; });
        });
        QList<int> rates;
        // Delivered on this thread (the voice lives here), not on the synthesis thread.
        QObject::connect(voice, &speech::Voice::clauseStarted, voice, [&](int r) { rates << r; });
        // Rate and volume on the voice follow the sliders at once, and a later clause reports rate
        // 10.
        control<QSlider>("Slider2")->setValue(10);
        control<QSlider>("Slider1")->setValue(0);
        EXPECT_EQ(setting("Speech Rate"), "10");
        EXPECT_EQ(voice->rate(), 10);
        EXPECT_EQ(voice->volume(), 0);
        EXPECT_TRUE(runUntil([&] { return rates.contains(10); }));
        // Waiting for more than five blocks gives several blocks played after volume 0 that must
        // all be silent.
        EXPECT_TRUE(runUntil([&] {
            std::lock_guard lock(m);
            return blocks > 5;
        }));
        {
            std::lock_guard lock(m);
            EXPECT_EQ(loud, 0); // silent from the move on
        }
        EXPECT_EQ(voice->runningState(), speech::Voice::SRSEIsSpeaking);
        // Ends the reading so readWhile's ReadToTheEnd returns without playing the rest of the
        // text.
        form->close(); // ends the reading
    });
}

TEST_F(SpeechWindow, ClosingDuringAReadingReleasesTheVoiceAndLeavesTheWindowAlone) {
    ASSERT_TRUE(load());
    form->show();
    // The window is shown first so that closing it during the reading can be seen as it turning
    // invisible.
    readWhile(kLongText, [&] { form->close(); });
    EXPECT_EQ(readingVoice(), nullptr);
    EXPECT_EQ(readButton()->text(), "Pause"); // untouched after the close
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(SpeechWindow, SaveToWavWritesAWaveFileAndReplacesAnOldOne) {
    ASSERT_TRUE(load());
    const QString chunk =
        env.writeFile("chunk.txt", "One sentence. And another one, a bit longer.");
    // The old file is filled with 100000 'x' bytes, so a readable 22050 Hz mono header afterwards
    // shows it was replaced.
    const QString wav = env.writeFile("out.wav", QByteArray(100000, 'x'));
    SaveToWAV(*form, chunk, wav);
    const test::WavInfo info = test::ReadWav(wav);
    EXPECT_EQ(info.rate, 22050);
    EXPECT_EQ(info.bits, 16);
    EXPECT_EQ(info.channels, 1);
    // More than 22050 samples, that is more than one second of speech.
    EXPECT_GT(info.samples, 22050);
    EXPECT_EQ(RenderVoice(), nullptr);
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(SpeechWindow, TestSpeedSpeaksWhileBusyAndRestoresEverything) {
    ASSERT_TRUE(load());
    bool busyDuring = false;
    bool voiceDuring = false;
    // Fires 50 ms into the click while the speed test speaks; SaveBusy and the rendering voice are
    // set only during that time.
    QTimer::singleShot(50, [&] {
        busyDuring = form->SaveBusy;
        voiceDuring = RenderVoice() != nullptr && RenderVoice()->processedUSecs() >= 0;
    });
    control<QPushButton>("PushButton14")->click();
    EXPECT_TRUE(busyDuring);
    EXPECT_TRUE(voiceDuring);
    EXPECT_FALSE(form->SaveBusy);
    EXPECT_EQ(form->mousePointer(), PointerDefault);
    EXPECT_EQ(RenderVoice(), nullptr);
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(SpeechWindow, AVoiceThatCannotLoadIsReportedOncePerCall) {
    // While this object lives, "Broken Voice" is the last entry in the voice list.
    test::FailingEngineInstalled broken;
    ASSERT_TRUE(load());
    auto* combo = control<QComboBox>("Combo1");
    ASSERT_EQ(combo->itemText(combo->count() - 1), "Broken Voice");
    combo->setCurrentIndex(combo->count() - 1);
    const QString message =
        "Class not registered\r\rPlease try selecting another voice from the dropdown.";
    const QString chunk = env.writeFile("chunk.txt", "Some words.");
    const QString wav = env.path("out.wav");
    SaveToWAV(*form, chunk, wav);
    EXPECT_EQ(ui.messageTexts(), QStringList{message});
    EXPECT_FALSE(QFile::exists(wav)); // no half-written file stays behind
    EXPECT_EQ(RenderVoice(), nullptr);
    // A second call shows the message again: the failure is reported on each call.
    SaveToWAV(*form, chunk, wav);
    EXPECT_EQ(ui.messageTexts(), (QStringList{message, message}));
    // The speed test goes through the same rendering.
    control<QPushButton>("PushButton14")->click();
    EXPECT_EQ(ui.messageTexts(), (QStringList{message, message, message}));
    EXPECT_FALSE(form->SaveBusy);
    // Other failures of the speech call pass silently.
    SaveToWAV(*form, env.path("missing.txt"), wav);
    EXPECT_EQ(ui.messageTexts().size(), 3);
}
