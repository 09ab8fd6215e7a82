/*
 * Drives the main form under a window manager using key clicks on its focused controls, and checks
 * what each key does. Arrows and Return show a listed file's text, Ctrl+Up/Down reorder the files
 * and the export numbers MP3 tracks in that order, Shift+F10 opens context menus whose mnemonics
 * do not repeat, Ctrl+Z brings replaced text back, Escape silences reading, and a slider change
 * during export is refused. Each test gets a fresh fixture whose form is loaded, shown and active
 * before any key is sent. ScriptedInteraction collects the messages the form shows so tests can
 * compare them afterwards.
 */
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "support/AudioTools.h"
#include "support/EventLoop.h"
#include "support/ExportWait.h"
#include "support/ScriptedInteraction.h"
#include "support/SinkRecording.h"
#include "support/TestEnv.h"
#include "support/WindowManagerMain.h"
#include "support/WindowWaits.h"
#include "window/FileListItems.h"
#include "window/Form1.h"
#include "window/Form1Export.h"
#include "window/SpeechPanel.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace lumivox;
using test::runFor;
using test::runUntil;

// The window used by keyboard alone, under a real window manager (openbox on a private Xvfb):
// keys go to the focused control of the active window as a user's would.

namespace {

struct KeyboardWindow : ::testing::Test {
    test::TestEnv env;
    // Passed to the form as its interaction; tests read back the shown messages through
    // ui.messageTexts().
    test::ScriptedInteraction ui;
    // Held by pointer so TearDown can destroy the form before the application folder is cleared.
    std::unique_ptr<Form1> form;

    void SetUp() override {
        // A missing X program skips the test instead of failing it.
        if (const QStringList missing = test::MissingXPrograms(); !missing.isEmpty())
            GTEST_SKIP() << "not installed: " << missing.join(", ").toStdString();
        ASSERT_NE(test::SharedXServer(), nullptr);
        SetApplicationFolder(env.makeFolder("app"));
        form = std::make_unique<Form1>(ui, env.settings());
        ASSERT_TRUE(form->Form_Load());
        form->show();
        form->activateWindow();
        // Waits up to 30 s for the window manager to activate the form, since keys sent earlier
        // could reach no window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
    }
    void TearDown() override {
        // The form goes first, while its application folder is still set.
        form.reset();
        SetApplicationFolder(QString());
    }
    QTreeWidget* list() { return form->ListView1; }
    QPlainTextEdit* box() { return form->Text2; }
    // Focus is given first, as if reached by Tab, so the click lands on that control like a user's
    // key.
    void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, k, m);
    }
    // Polls up to 10 s because the box may be filled only after events are processed; returns
    // false on timeout.
    bool boxShows(const QString& text) {
        return runUntil([&] { return box()->toPlainText() == text; }, 10000);
    }
    // Writes each text to docs/a.txt, docs/b.txt and so on by index, so three texts give a.txt,
    // b.txt and c.txt, returned in that order.
    QStringList files(const QStringList& texts) {
        QStringList paths;
        for (qsizetype i = 0; i < texts.size(); ++i)
            paths << env.writeFile(QString("docs/%1.txt").arg(QChar(char16_t(u'a' + i))),
                                   texts[i].toUtf8());
        return paths;
    }
};

// The mnemonic letters of a menu's entries, with the entries that repeat one.
QStringList repeatedMnemonics(const QMenu* menu) {
    // Letters already used at this menu level; a submenu is checked by a recursive call with its
    // own set, so a letter may repeat between a menu and its submenu.
    QSet<QChar> seen;
    QStringList repeated;
    for (const QAction* action : menu->actions()) {
        const QString text = action->text();
        // Steps over "&&", a literal ampersand, by searching again two characters on; in "Save &&
        // &Close" the pair at 5 is skipped and the '&' at 8 gives 'c'. A trailing '&' has no
        // letter and ends the loop.
        for (qsizetype i = text.indexOf(u'&'); i >= 0 && i + 1 < text.size();
             i = text.indexOf(u'&', i + 2)) {
            if (text[i + 1] == u'&')
                continue;
            // Lowercased so "&Open" and "&options" count as the same letter.
            const QChar letter = text[i + 1].toLower();
            if (seen.contains(letter))
                repeated << text;
            seen.insert(letter);
            // Only an entry's first mnemonic counts; when its letter was seen before, the entry's
            // whole text is listed.
            break;
        }
        // Repeats found inside a submenu are added to this menu's list.
        if (action->menu())
            repeated << repeatedMnemonics(action->menu());
    }
    return repeated;
}

} // namespace

TEST_F(KeyboardWindow, ArrowsAndReturnShowAListedFilesText) {
    const QStringList texts{"The first file.", "The second file.", "The third file."};
    AppendPaths(list(), files(texts));
    // Starting at the first row makes Down land on the second, so texts[1] is expected.
    list()->setCurrentItem(list()->topLevelItem(0));

    // Down moves the selection and shows that file, as a click does.
    key(list(), Qt::Key_Down);
    EXPECT_TRUE(boxShows(texts[1])) << box()->toPlainText().toStdString();
    // Return (and Space) show the selected file again after the box was changed.
    box()->setPlainText("something else");
    key(list(), Qt::Key_Return);
    EXPECT_TRUE(boxShows(texts[1])) << box()->toPlainText().toStdString();
    box()->setPlainText("something else");
    key(list(), Qt::Key_Space);
    EXPECT_TRUE(boxShows(texts[1]));
    // End jumps to the last row, texts[2].
    key(list(), Qt::Key_End);
    EXPECT_TRUE(boxShows(texts[2]));
}

TEST_F(KeyboardWindow, CtrlDownMovesAFileAndTheExportFollowsTheNewOrder) {
    const QStringList paths = files({"Chapter one.", "Chapter two.", "Chapter three."});
    AppendPaths(list(), paths);
    list()->setCurrentItem(list()->topLevelItem(0));
    key(list(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(ListPaths(list()), (QStringList{paths[1], paths[0], paths[2]}));
    EXPECT_EQ(ItemPath(list()->currentItem()), paths[0]); // the selection went with the file
    // Traced from [1,0,2]: Down gives [1,2,0], Up gives [1,0,2], Up gives [0,1,2], and the third
    // Up leaves it; the two Downs below then give [1,0,2] and [1,2,0].
    key(list(), Qt::Key_Down, Qt::ControlModifier);
    key(list(), Qt::Key_Up, Qt::ControlModifier);
    key(list(), Qt::Key_Up, Qt::ControlModifier);
    key(list(), Qt::Key_Up, Qt::ControlModifier); // at the top already: nothing moves
    EXPECT_EQ(ListPaths(list()), paths);
    key(list(), Qt::Key_Down, Qt::ControlModifier);
    key(list(), Qt::Key_Down, Qt::ControlModifier);
    const QStringList order{paths[1], paths[2], paths[0]};
    ASSERT_EQ(ListPaths(list()), order);

    // The MP3 files are numbered in the list's order.
    form->Option2->setChecked(true);
    // The export must finish with "Done." as its only message before the files are probed.
    form->PushButton8->click();
    ASSERT_TRUE(test::waitForExport(*form));
    ASSERT_EQ(ui.messageTexts(), QStringList{"Done."});
    // Each MP3 sits beside its text file with the extension replaced; ffprobe prints its track
    // tag, so order[0], which is paths[1], must read "1/3".
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString mp3 = StripExtension(order[i]) + ".mp3";
        const test::ToolRun probe =
            test::RunTool("ffprobe", {"-v", "error", "-show_entries", "format_tags=track", "-of",
                                      "default=noprint_wrappers=1:nokey=1", mp3});
        EXPECT_EQ(probe.out.trimmed(), QString("%1/3").arg(i + 1).toUtf8()) << mp3.toStdString();
    }
}

TEST_F(KeyboardWindow, ShiftF10OpensTheContextMenusAndEveryMnemonicIsUnique) {
    AppendPaths(list(), files({"One."}));
    list()->setCurrentItem(list()->topLevelItem(0));
    box()->setPlainText("Some text.");
    // The casts give the initializer list one element type.
    for (QWidget* control : {static_cast<QWidget*>(list()), static_cast<QWidget*>(box())}) {
        key(control, Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = nullptr;
        // The popup may appear only after events are processed, so it is polled for as the active
        // popup.
        ASSERT_TRUE(runUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        })) << control->objectName().toStdString();
        EXPECT_EQ(menu->objectName(), control == list() ? "FileListMenu" : "TextBoxMenu");
        EXPECT_EQ(repeatedMnemonics(menu), QStringList()) << menu->objectName().toStdString();
        // Waiting until no popup is active keeps the next control from finding this menu.
        menu->close();
        runUntil([] { return QApplication::activePopupWidget() == nullptr; });
    }
}

TEST_F(KeyboardWindow, ReplacedTextComesBackWithCtrlZAsOneStep) {
    AppendPaths(list(), files({"The listed file's text."}));
    // Typing goes through the box's own undo history, which the replacement must not lose.
    box()->setFocus();
    QTest::keyClicks(box(), "My own words");
    // A click on the listed file replaces the text.
    const QRect row = list()->visualItemRect(list()->topLevelItem(0));
    // A mouse click on the row's centre is what replaces the typed text here.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(boxShows("The listed file's text."));
    // One Ctrl+Z restores all the typing, so the replacement was a single undo step.
    key(box(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box()->toPlainText(), "My own words");
    // "Clear Text" is one step back too; after it, Ctrl+Z undoes the box's own typing.
    QTest::keyClicks(box(), " and more");
    form->PushButton6->click();
    EXPECT_EQ(box()->toPlainText(), "");
    key(box(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box()->toPlainText(), "My own words and more");
    // How much typing one undo step covers is not fixed, so any shorter prefix of the 21-character
    // text is accepted.
    key(box(), Qt::Key_Z, Qt::ControlModifier);
    const QString undone = box()->toPlainText();
    EXPECT_TRUE(undone.size() < 21 && QString("My own words and more").startsWith(undone))
        << undone.toStdString();
    // None of these keys started a reading.
    EXPECT_EQ(form->PushButton2->text(), "Start Reading");
}

TEST_F(KeyboardWindow, EscapeSilencesTheReadingAtOnce) {
    QElapsedTimer clock;
    clock.start();
    // Records the sound server's output with times measured on clock.
    test::SinkRecording recording(clock);
    ASSERT_TRUE(recording.start()) << "cannot record the sound server's output";
    box()->setPlainText(
        QString("This sentence is read aloud until the key stops it. ").repeated(20));
    qint64 escapeAt = -1;
    qint64 heardAt = -1;
    // The recording's position now; firstLoud searches only after it, so earlier sound is not
    // counted.
    const qsizetype before = recording.pcm.size() / 2;
    // Once the voice has been heard for a while, Escape. The check never waits itself, so the
    // reading goes on starting meanwhile.
    QTimer check;
    // Every 20 ms: note when the voice is first loud, then press Escape once, more than 500 ms
    // later; escapeAt guards against a second press.
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (heardAt < 0 && recording.firstLoud(before) >= 0)
            heardAt = clock.elapsed();
        if (heardAt >= 0 && escapeAt < 0 && clock.elapsed() - heardAt > 500) {
            escapeAt = clock.elapsed();
            key(box(), Qt::Key_Escape);
        }
    });
    check.start(20);
    // A reading that does not stop ends after a while anyway.
    QTimer::singleShot(40000, form.get(), [&] { form->speechPanel->StopReading(); });
    ASSERT_TRUE(test::ReadToTheEnd(*form, 60000));
    ASSERT_GE(escapeAt, 0) << "the reading was never heard";
    // The reading must have ended within 5 s of the key.
    EXPECT_LT(clock.elapsed() - escapeAt, 5000) << "the reading went on";
    runFor(1000); // whatever still plays reaches the recording
    const qsizetype last = recording.lastLoud();
    ASSERT_GE(last, 0);
    // The last loud sample, converted to wall time, must fall within 300 ms of Escape.
    EXPECT_LT(recording.wallMs(last) - escapeAt, 300) << "sound went on after Escape";
    EXPECT_EQ(form->PushButton2->text(), "Start Reading");
    // No highlight is left in the box.
    EXPECT_TRUE(box()->extraSelections().isEmpty());
}

TEST_F(KeyboardWindow, TheProgressBarMovesAndARefusedSliderSaysSoOnce) {
    QByteArray text;
    // Ninety sentences make one long file, so the export lasts over several progress updates.
    for (int i = 0; i < 90; ++i)
        text += "This is one of many sentences of a long text, spoken into one large MP3 file. ";
    AppendPaths(list(), {env.writeFile("docs/long.txt", text)});
    form->Option2->setChecked(true);
    form->Slider1->setValue(80);
    // Found by object name; waitForExport waits on it.
    auto* controller = form->findChild<ExportController*>("ExportController");
    ASSERT_NE(controller, nullptr);
    QList<std::pair<qint64, int>> rises; // when the bar's value grew, and to what
    QStringList captions;
    QElapsedTimer clock;
    QTimer watch;
    bool pressed = false;
    // Every 100 ms, notes each rise of the bar and the file caption; the bar exists only during
    // the export, so ticks before it appears do nothing.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* bar = form->findChild<QProgressBar*>("ProgressBar");
        if (!bar)
            return;
        if (rises.isEmpty() || bar->value() > rises.last().second)
            rises << std::pair{clock.elapsed(), bar->value()};
        captions << form->findChild<QLabel*>("FileLabel")->text();
        // std::exchange returns the old flag, so the slider is pressed only on the first tick that
        // sees the bar.
        if (!std::exchange(pressed, true)) {
            // A held mouse button on the slider's groove repeats its step.
            QTest::mousePress(form->Slider1, Qt::LeftButton, {},
                              QPoint(form->Slider1->width() - 5, form->Slider1->height() / 2));
            // Held for 1.5 s so the step repeats; the value must still be 80.
            runFor(1500);
            QTest::mouseRelease(form->Slider1, Qt::LeftButton, {},
                                QPoint(form->Slider1->width() - 5, form->Slider1->height() / 2));
            EXPECT_EQ(form->Slider1->value(), 80);
        }
    });
    clock.start();
    watch.start(100);
    form->PushButton8->click();
    EXPECT_TRUE(test::waitForExport(*controller));
    watch.stop();

    const QString refusal = "You can not adjust because file is being saved now.";
    // The refusal appears exactly once despite the repeated steps, before "Done.".
    EXPECT_EQ(ui.messageTexts(), (QStringList{refusal, "Done."}));
    EXPECT_EQ(form->Slider1->value(), 80);
    // The saved volume is still the 80 set before the export.
    EXPECT_EQ(env.settings().read(keys::VolumeLevel, ""), "80");
    ASSERT_FALSE(captions.isEmpty());
    for (const QString& caption : captions)
        EXPECT_TRUE(caption.endsWith("long.txt")) << caption.toStdString();
    ASSERT_GE(rises.size(), 3);
    QStringList shown;
    for (const auto& [at, value] : rises)
        shown << QString("%1@%2").arg(value).arg(at);
    // No two rises are more than 5 s apart, so the bar kept moving.
    for (qsizetype i = 1; i < rises.size(); ++i)
        EXPECT_LE(rises[i].first - rises[i - 1].first, 5000) << shown.join(' ').toStdString();
    EXPECT_GE(clock.elapsed() - rises.last().first, 0);
}
