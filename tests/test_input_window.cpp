/*
 * Tests of the main window's input side: the file list, the text panel Text2, the option buttons
 * and the output folder field. Each test loads the form through the InputWindow fixture and acts
 * on it only as a user would, by clicking named buttons, pressing keys and sending mouse and drop
 * events to the list's viewport. Answers to file, folder, input and message dialogs are queued on
 * ui before the click that opens them, and what was shown is read back from ui afterwards. Stored
 * values are checked through env.settings(). After any action that leaves work pending, the test
 * waits for window work or calls finishDrops before it asserts.
 */
#include "base/FileHelpers.h"
#include "base/Interaction.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "support/WindowFixture.h"
#include "support/WindowWaits.h"
#include "window/FileList.h"
#include "window/FileListItems.h"
#include "window/Form1.h"
#include "window/InputArea.h"
#include "window/TextPanel.h"

#include <functional>
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>
#include <sys/stat.h>

using namespace lumivox;

namespace {

// Adds to the window fixture the helpers that find the list, read its paths and send input to it;
// every helper works on the form that load or start created.
struct InputWindow : test::WindowFixture {
    // Shows the form after starting it so the list has a laid-out viewport; rowCentre and the drag
    // tests depend on real row rectangles.
    Form1& load() {
        EXPECT_TRUE(start());
        form->show();
        return *form;
    }
    QTreeWidget* list() { return control<QTreeWidget>("ListView1"); }
    QStringList items() { return ListPaths(list()); }
    // Waiting for window work after the click means work the button left pending has finished
    // before the test looks at the list, Text2 or the settings.
    void click(const char* button) {
        control<QPushButton>(button)->click();
        test::WaitForWindowWork(*form);
    }
    // Copies only the top-level files of the build's Samples folder; copy results are not checked,
    // so tests that need samples assert on the count themselves.
    void copySamples() {
        QDir().mkpath(env.path("app/Samples"));
        for (const QString& name : QDir(test::BuildFolder() + "/Samples").entryList(QDir::Files))
            QFile::copy(test::BuildFolder() + "/Samples/" + name, env.path("app/Samples/") + name);
    }
    // Mouse events on the list's viewport, at the middle of a row.
    QPoint rowCentre(int row) { return list()->visualItemRect(list()->topLevelItem(row)).center(); }
    // The button is NoButton for a move and LeftButton otherwise, while buttons carries the held
    // state; a move with LeftButton held is therefore a drag, and one with NoButton is a plain
    // hover.
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        QWidget* viewport = list()->viewport();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(pos), viewport->mapToGlobal(QPointF(pos)), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
    // The press holds the left button, moves keep it held, and the release reports no buttons
    // held, matching the state after a real release.
    void pressRow(int row) { mouse(QEvent::MouseButtonPress, rowCentre(row), Qt::LeftButton); }
    void moveTo(QPoint pos) { mouse(QEvent::MouseMove, pos, Qt::LeftButton); }
    void release(QPoint pos) { mouse(QEvent::MouseButtonRelease, pos, Qt::NoButton); }
    // Runs what the press left to do (the text is read after the press).
    void settle() { test::WaitForWindowWork(*form); }

    // Sends a drag entering the list and a drop; returns whether the drag was accepted.
    bool drop(QMimeData* data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
              Qt::DropAction* accepted = nullptr) {
        // Both events use the fixed point (5, 5) inside the viewport; the drop handler does not
        // depend on which row is hit.
        QWidget* viewport = list()->viewport();
        QDragEnterEvent enter(QPoint(5, 5), actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent dropEvent(QPointF(5, 5), actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropEvent);
        // The drop may leave the listing of folders pending, so it is finished here before the
        // caller reads the list.
        form->input->fileList().finishDrops();
        if (accepted)
            *accepted = dropEvent.dropAction();
        // The caller keeps ownership of data and deletes it; the return reports only whether the
        // drag-enter was accepted, and the chosen action is written back only when accepted is
        // non-null.
        return enter.isAccepted();
    }
};

} // namespace

// Add Text Files appends the dialog's answer to what is already listed: after the second click,
// a.txt from the first answer stays at the top and c, a, b follow in the dialog's order.
TEST_F(InputWindow, AddTextFilesAppendsWhatTheDialogReturns) {
    load();
    // One file: exactly as returned.
    ui.answerFiles({env.path("a.txt")});
    click("PushButton3");
    EXPECT_EQ(ui.lastTitle, "Add File(s) - Use Ctrl & Shift to select multiple files");
    EXPECT_EQ(ui.lastFilter, kAddFilesFilter);
    // The filter is checked as a string with "|" separators, the last pair being the catch-all for
    // every file.
    EXPECT_TRUE(QString(kAddFilesFilter).contains("*.epub;*.pdf;*.docx;*.odt"));
    EXPECT_TRUE(QString(kAddFilesFilter).endsWith("|All Files (*.*)|*.*"));
    EXPECT_TRUE(ui.lastMultiple);
    EXPECT_EQ(items(), QStringList{env.path("a.txt")});
    // Several files, the same one again (duplicates are kept), in the dialog's order.
    ui.answerFiles({env.path("c.txt"), env.path("a.txt"), env.path("b.txt")});
    click("PushButton3");
    EXPECT_EQ(items(), (QStringList{env.path("a.txt"), env.path("c.txt"), env.path("a.txt"),
                                    env.path("b.txt")}));
    // Files in the root folder keep one separator.
    list()->clear();
    // Paths directly under "/" must stay "/one.txt" and not gain a second separator when folder
    // and name are joined.
    ui.answerFiles({"/one.txt", "/two.txt", "/three.txt"});
    click("PushButton3");
    EXPECT_EQ(items(), (QStringList{"/one.txt", "/two.txt", "/three.txt"}));
    // Cancel adds nothing.
    click("PushButton3");
    EXPECT_EQ(items().size(), 3);
    EXPECT_TRUE(ui.messages().isEmpty());
}

// The folders are walked in depth, and "~temp.txt" inside tree1 is skipped while a "~" file
// dropped by itself is listed; b.doc shows that drops take files of any extension.
TEST_F(InputWindow, DroppedFilesAndFoldersAreListedTextIsRefused) {
    load();
    const QString single = env.writeFile("drop/~direct.txt", "x");
    env.writeFile("tree1/a.txt", "x");
    env.writeFile("tree1/~temp.txt", "x");
    env.writeFile("tree1/sub/b.doc", "x");
    env.writeFile("tree2/c.txt", "x");
    // The drop helper does not take the mime data, so the test deletes it after the drop.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(env.path("tree1")), QUrl::fromLocalFile(single),
                   QUrl::fromLocalFile(env.path("tree2"))});
    Qt::DropAction action = Qt::IgnoreAction;
    EXPECT_TRUE(drop(data, Qt::CopyAction | Qt::MoveAction, &action));
    EXPECT_EQ(action, Qt::CopyAction); // never a move: the file manager keeps its files
    // The first folder's files, the directly dropped "~" file, then the second folder.
    EXPECT_EQ(items(), (QStringList{env.path("tree1/a.txt"), env.path("tree1/sub/b.doc"), single,
                                    env.path("tree2/c.txt")}));
    delete data;

    // Text that merely holds a path is no file URL, so the drag is refused and the four listed
    // files stay.
    auto* text = new QMimeData;
    text->setText(env.path("tree2/c.txt"));
    EXPECT_FALSE(drop(text));
    EXPECT_EQ(items().size(), 4);
    delete text;
    // A drop does not show the hourglass.
    EXPECT_EQ(form->mousePointer(), PointerDefault);
}

// The files named on the command line are listed like dropped ones: a folder with its files.
TEST_F(InputWindow, FilesNamedAtStartAreListed) {
    // Opening paths queues the same work as a drop, so finishDrops must run before the list is
    // read; the single file comes first because it was named first.
    load();
    const QString single = env.writeFile("named/one.txt", "x");
    env.writeFile("tree/a.txt", "x");
    env.writeFile("tree/sub/b.txt", "x");
    form->input->fileList().openPaths({single, env.path("tree")});
    form->input->fileList().finishDrops();
    EXPECT_EQ(items(), (QStringList{single, env.path("tree/a.txt"), env.path("tree/sub/b.txt")}));
    EXPECT_TRUE(ui.messages().isEmpty());
}

// The dragged text swaps with whatever row the pointer is over. With A, B, C the press on A and a
// move over row 1 gives B, A, C, and a move over row 2 gives B, C, A.
TEST_F(InputWindow, DraggingSwapsTextsAndPassesOverADuplicate) {
    load();
    AppendPaths(list(), {"A", "B", "C"});
    pressRow(0);
    settle();
    moveTo(rowCentre(1));
    EXPECT_EQ(items(), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(list()->currentItem(), list()->topLevelItem(1)); // the moved text stays selected
    moveTo(rowCentre(2));
    EXPECT_EQ(items(), (QStringList{"B", "C", "A"}));
    release(rowCentre(2));
    // After the release, moves no longer drag.
    mouse(QEvent::MouseMove, rowCentre(0), Qt::NoButton);
    EXPECT_EQ(items(), (QStringList{"B", "C", "A"}));

    list()->clear();
    // With X, X, Y the dragged X stays at row 0 over the other X, so the later move over row 2
    // swaps rows 0 and 2 directly, giving Y, X, X.
    AppendPaths(list(), {"X", "X", "Y"});
    pressRow(0);
    settle();
    moveTo(rowCentre(1)); // same text: nothing moves
    EXPECT_EQ(items(), (QStringList{"X", "X", "Y"}));
    EXPECT_EQ(list()->currentItem(), list()->topLevelItem(0));
    moveTo(rowCentre(2));
    EXPECT_EQ(items(), (QStringList{"Y", "X", "X"}));
    release(rowCentre(2));
    // The release restores the arrow cursor that the press replaced.
    EXPECT_EQ(list()->viewport()->cursor().shape(), Qt::ArrowCursor);
}

// The picture is copied into the application folder before load, so the form has it when the press
// sets the cursor.
TEST_F(InputWindow, DragCursorIsTheDrawnPictureDuringAPress) {
    QFile::copy(test::BuildFolder() + "/drag.ico", env.path("app/drag.ico"));
    load();
    AppendPaths(list(), {"A"});
    pressRow(0);
    settle();
    EXPECT_EQ(list()->viewport()->cursor().shape(), Qt::BitmapCursor);
    release(rowCentre(0));
}

// While the pointer shows the hourglass, both Delete and a double-click are ignored; once the
// pointer is back to default, Delete removes the current row "two" and the double-click on row 0
// removes "one".
TEST_F(InputWindow, DeleteAndDoubleClickRemoveUnlessBusy) {
    load();
    AppendPaths(list(), {"one", "two", "three"});
    list()->setCurrentItem(list()->topLevelItem(1));
    form->setMousePointer(PointerHourglass);
    QTest::keyClick(list(), Qt::Key_Delete);
    mouse(QEvent::MouseButtonDblClick, rowCentre(1), Qt::LeftButton);
    EXPECT_EQ(items().size(), 3);

    form->setMousePointer(PointerDefault);
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(items(), (QStringList{"one", "three"}));
    QTest::keyClick(list(), Qt::Key_A); // other keys do nothing
    EXPECT_EQ(items().size(), 2);
    list()->setCurrentItem(list()->topLevelItem(0));
    mouse(QEvent::MouseButtonDblClick, rowCentre(0), Qt::LeftButton);
    EXPECT_EQ(items(), QStringList{"three"});
    // Nothing selected: nothing removed.
    list()->clearSelection();
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(items().size(), 1);
}

// Clear List is refused while busy, leaves Text2 as it was, and on an already empty list shows no
// message.
TEST_F(InputWindow, ClearListEmptiesTheListUnlessBusyAndKeepsText2) {
    load();
    control<QPlainTextEdit>("Text2")->setPlainText("kept");
    AppendPaths(list(), {"one", "two"});
    form->setMousePointer(PointerHourglass);
    click("PushButton10");
    EXPECT_EQ(items().size(), 2);
    form->setMousePointer(PointerDefault);
    click("PushButton10");
    EXPECT_TRUE(items().isEmpty());
    click("PushButton10"); // an empty list: nothing, no report
    EXPECT_EQ(control<QPlainTextEdit>("Text2")->toPlainText(), "kept");
    EXPECT_TRUE(ui.messages().isEmpty());
}

TEST_F(InputWindow, ClickingAnItemShowsItsTextAndResetsTheReadCaption) {
    load();
    // Twenty thousand 13-character lines make 260000 characters, plus a non-ASCII ending, so the
    // click must load the whole file and decode it as UTF-8.
    const QString big = QString("line of text\n").repeated(20000) + QString::fromUtf8("Ende ü");
    const QString first = env.writeFile("one.txt", big.toUtf8());
    const QString empty = env.writeFile("empty.txt", "");
    AppendPaths(list(), {first, empty, env.path("missing.txt")});
    // The caption is set to "Pause" first so the check after the click shows the click reset it.
    control<QPushButton>("PushButton2")->setText("Pause");
    pressRow(0);
    release(rowCentre(0));
    settle();
    EXPECT_EQ(control<QPlainTextEdit>("Text2")->toPlainText(), big);
    EXPECT_EQ(control<QPushButton>("PushButton2")->text(), "Start Reading");

    pressRow(1);
    release(rowCentre(1));
    settle();
    EXPECT_EQ(control<QPlainTextEdit>("Text2")->toPlainText(), "");

    // A missing file: the reader's reports, and an empty Text2.
    control<QPlainTextEdit>("Text2")->setPlainText("old");
    // A missing file clears the old text in Text2 and produces four reports; only the first, the
    // File not found report, is checked for its wording.
    pressRow(2);
    release(rowCentre(2));
    settle();
    EXPECT_EQ(control<QPlainTextEdit>("Text2")->toPlainText(), "");
    const QStringList reports = ui.messageTexts();
    ASSERT_EQ(reports.size(), 4);
    EXPECT_TRUE(reports[0].startsWith(
        "File not found\r\nin Vocatrix2021/08/31.Main.ReadFileToStringFSO at line 102"));
}

// Option1 is checked at start with Frame8 enabled; each click stores both options as the strings
// "True" and "False" and enables Frame8 only for Option1.
TEST_F(InputWindow, OptionButtonsSwitchFrame8AndStoreBothStates) {
    load();
    EXPECT_TRUE(control<QRadioButton>("Option1")->isChecked());
    EXPECT_TRUE(control("Frame8")->isEnabled());
    EXPECT_EQ(control<QLineEdit>("Text3")->text(), GetDesktopFolder());
    // The desktop folder is given with a trailing separator, the form used for Text3 throughout.
    EXPECT_TRUE(GetDesktopFolder().endsWith("/"));

    QTest::mouseClick(control("Option2"), Qt::LeftButton);
    EXPECT_TRUE(control<QRadioButton>("Option2")->isChecked());
    EXPECT_FALSE(control("Frame8")->isEnabled());
    EXPECT_EQ(env.settings().read("Option1", ""), "False");
    EXPECT_EQ(env.settings().read("Option2", ""), "True");

    QTest::mouseClick(control("Option1"), Qt::LeftButton);
    EXPECT_TRUE(control("Frame8")->isEnabled());
    EXPECT_EQ(env.settings().read("Option1", ""), "True");
    EXPECT_EQ(env.settings().read("Option2", ""), "False");
}

// The second load starts the form again on the same fixture, this time reading settings that hold
// "maybe", which raises one Type mismatch report while the design state stays.
TEST_F(InputWindow, StoredOptionsAreRestoredAtStartUp) {
    env.settings().write("Option1", "False");
    env.settings().write("Option2", "True");
    env.settings().write("Text3", "/srv/out/");
    load();
    EXPECT_TRUE(control<QRadioButton>("Option2")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("Option1")->isChecked());
    EXPECT_FALSE(control("Frame8")->isEnabled());
    EXPECT_EQ(control<QLineEdit>("Text3")->text(), "/srv/out/");

    // A stored value that is no Boolean is reported and the design state stays.
    env.settings().write("Option1", "maybe");
    env.settings().write("Option2", "False");
    load();
    ASSERT_EQ(ui.messageTexts().size(), 1);
    EXPECT_TRUE(ui.messageTexts()[0].startsWith(
        "Type mismatch\r\nin Vocatrix2021/08/31.Form1.Form_Load at line 150"));
    EXPECT_TRUE(control<QRadioButton>("Option1")->isChecked());
    EXPECT_TRUE(control("Frame8")->isEnabled());
}

// Clearing the field already stores the empty value, and each typed character then stores the
// whole text typed so far: "/", "/o", "/ou", "/out".
TEST_F(InputWindow, Text3StoresEveryKeystroke) {
    load();
    auto* text3 = control<QLineEdit>("Text3");
    text3->clear();
    EXPECT_EQ(env.settings().read("Text3", "unset"), "");
    text3->setFocus();
    QString typed;
    for (const QChar c : QString("/out")) {
        QTest::keyClicks(text3, QString(c));
        typed += c;
        EXPECT_EQ(env.settings().read("Text3", ""), typed);
    }
}

// The browse dialog starts at LastFolder but stores its answer only in Text3 and LastFolderDot, so
// a second browse opens at "/srv/import" again. Text3 gets a trailing separator that LastFolderDot
// does not have, except for the root, which stays "/".
TEST_F(InputWindow, BrowseButtonFillsText3FromTheLastFolder) {
    env.settings().write("LastFolder", "/srv/import");
    load();
    ui.answerFolder("/srv/music");
    click("PushButton9");
    EXPECT_EQ(ui.lastStartFolder, "/srv/import");
    EXPECT_EQ(ui.shown.last().text, "Please select folder:");
    EXPECT_EQ(control<QLineEdit>("Text3")->text(), "/srv/music/");
    EXPECT_EQ(env.settings().read("Text3", ""), "/srv/music/");
    EXPECT_EQ(env.settings().read("LastFolderDot", ""), "/srv/music");
    // The next browse still opens at "LastFolder"; the root keeps its single separator.
    ui.answerFolder("/");
    click("PushButton9");
    EXPECT_EQ(ui.lastStartFolder, "/srv/import");
    EXPECT_EQ(control<QLineEdit>("Text3")->text(), "/");
    // Cancel changes nothing.
    click("PushButton9");
    EXPECT_EQ(control<QLineEdit>("Text3")->text(), "/");
    EXPECT_EQ(env.settings().read("LastFolderDot", ""), "/");
}

// Both a cancelled input box and an empty answer stop before Extension is stored; the prompt shows
// "txt" as its default answer and separates its lines with two CRs.
TEST_F(InputWindow, AddAllTextFilesInFolderAsksTheExtensionAndTheFolder) {
    env.writeFile("docs/a.txt", "x");
    env.writeFile("docs/b.doc", "x");
    env.writeFile("docs/sub/c.txt", "x");
    load();
    // Cancel and an empty answer stop without storing.
    ui.answerInput(std::nullopt);
    click("PushButton1");
    ui.answerInput(QString());
    click("PushButton1");
    EXPECT_EQ(env.settings().read("Extension", "unset"), "unset");
    EXPECT_EQ(ui.lastTitle, ApplicationTitle());
    EXPECT_EQ(ui.lastDefault, "txt");
    EXPECT_EQ(ui.shown.last().text, "Enter file extension to load:\r\r(* for all files, txt for "
                                    "all txt files, doc for all doc files, etc.)");

    // The hourglass shows while files arrive.
    QList<int> pointers;
    // Records the pointer each time rows arrive, to show the hourglass is up during the whole
    // listing and not only before or after it.
    QObject::connect(list()->model(), &QAbstractItemModel::rowsInserted,
                     [&] { pointers.append(form->mousePointer()); });
    env.settings().write("LastFolder", "/srv/before");
    ui.answerInput(QString("txt"));
    ui.answerFolder(env.path("docs"));
    click("PushButton1");
    EXPECT_EQ(ui.lastStartFolder, "/srv/before");
    // With "txt", the folder walk includes the subfolder's c.txt and leaves out b.doc; the chosen
    // folder becomes the new LastFolder.
    EXPECT_EQ(items(), (QStringList{env.path("docs/a.txt"), env.path("docs/sub/c.txt")}));
    EXPECT_EQ(env.settings().read("Extension", ""), "txt");
    EXPECT_EQ(env.settings().read("LastFolder", ""), env.path("docs"));
    EXPECT_FALSE(pointers.isEmpty());
    for (int pointer : pointers)
        EXPECT_EQ(pointer, PointerHourglass);
    EXPECT_EQ(form->mousePointer(), PointerDefault);

    // "*" lists every file; the default answer is the last one.
    ui.answerInput(QString("*"));
    ui.answerFolder(env.path("docs"));
    click("PushButton1");
    EXPECT_EQ(ui.lastDefault, "txt");
    EXPECT_EQ(items().size(), 5);
    // Cancelling the folder stops after the extension was stored.
    ui.answerInput(QString("md"));
    click("PushButton1");
    EXPECT_EQ(env.settings().read("Extension", ""), "md");
    EXPECT_EQ(items().size(), 5);
    EXPECT_TRUE(ui.messages().isEmpty());
}

// Loading turns the file's CR LF into a plain line break in Text2; saving writes Text2's text as
// UTF-8 at exactly the chosen path, and clearing followed by saving gives an empty file.
TEST_F(InputWindow, TextPanelLoadsSavesAndClears) {
    load();
    auto* text2 = control<QPlainTextEdit>("Text2");
    const QString content = QString::fromUtf8("Zeile eins\r\nligne deux — ü\n");
    const QString file = env.writeFile("in.txt", content.toUtf8());
    control<QPushButton>("PushButton2")->setText("Pause");
    ui.answerFiles({file});
    click("PushButton4");
    EXPECT_EQ(ui.lastTitle, "");
    EXPECT_FALSE(ui.lastMultiple);
    EXPECT_EQ(ui.lastFilter, kTextPanelOpenFilter);
    EXPECT_TRUE(QString(kTextPanelOpenFilter).contains("*.epub;*.pdf"));
    // Unlike the Add Files filter, this open filter ends with a trailing "|".
    EXPECT_TRUE(QString(kTextPanelOpenFilter).endsWith("|All Files (*.*)|*.*|"));
    EXPECT_EQ(text2->toPlainText(), QString::fromUtf8("Zeile eins\nligne deux — ü\n"));
    EXPECT_EQ(control<QPushButton>("PushButton2")->text(), "Start Reading");
    EXPECT_EQ(form->mousePointer(), PointerDefault);

    // Saved as UTF-8, exactly at the chosen path (no extension added), replacing a file.
    const QString target = env.writeFile("out/saved", "old contents that are longer");
    ui.answerSave(target);
    click("PushButton5");
    EXPECT_EQ(ui.lastTitle, "Save");
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QString::fromUtf8("Zeile eins\nligne deux — ü\n").toUtf8());
    EXPECT_FALSE(QFile::exists(target + ".txt"));

    click("PushButton6");
    EXPECT_EQ(text2->toPlainText(), "");
    ui.answerSave(env.path("out/empty.txt"));
    click("PushButton5");
    EXPECT_EQ(QFileInfo(env.path("out/empty.txt")).size(), 0);
    // Cancelling either dialog does nothing.
    text2->setPlainText("stays");
    click("PushButton4");
    click("PushButton5");
    EXPECT_EQ(text2->toPlainText(), "stays");
    EXPECT_TRUE(ui.messages().isEmpty());
}

// Without a samples folder nothing is loaded, yet the Yes/No question about opening the folder is
// still asked with the application title as caption.
TEST_F(InputWindow, SampleFileButtonLoadsTheFirstSampleAndAsksToOpenTheFolder) {
    load();
    // No samples folder: nothing loaded, the question still asked.
    click("PushButton7");
    ASSERT_EQ(ui.messages().size(), 1);
    EXPECT_EQ(ui.messages()[0].text,
              "Would you like this software to open the folder where these sample files are "
              "stored (so that you can view them before working with them)?");
    EXPECT_EQ(ui.messages()[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(ui.messages()[0].caption, ApplicationTitle());

    copySamples();
    // The expected text is the first entry of an unsorted listing with hidden files included; the
    // test compares it with ReadFileText of that file.
    const QString first = QDir(env.path("app/Samples"))
                              .entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)
                              .value(0);
    ASSERT_FALSE(first.isEmpty());
    ui.answerMessage(MessageAnswer::Yes);
    click("PushButton7");
    EXPECT_EQ(control<QPlainTextEdit>("Text2")->toPlainText(),
              ReadFileText(env.path("app/Samples/") + first));
    EXPECT_EQ(ui.shown.last().kind, "openInDesktop");
    EXPECT_EQ(QUrl(ui.shown.last().text), QUrl::fromLocalFile(env.path("app/Samples/")));
}

// The first start records a non-empty Snapshot; the button then adds every sample once, after the
// entry that was already listed, which mid(1) skips. Both sides are sorted because the order of
// the added samples is not checked.
TEST_F(InputWindow, FirstStartRecordsTheSamplesAndTheButtonAddsEachOnce) {
    copySamples();
    load();
    EXPECT_FALSE(env.settings().read("Snapshot", "").isEmpty());
    const QStringList samples = QDir(env.path("app/Samples")).entryList(QDir::Files, QDir::Name);
    ASSERT_GE(samples.size(), 3);

    AppendPaths(list(), {"/elsewhere/other.txt"});
    click("PushButton11");
    QStringList listed = items().mid(1);
    listed.sort();
    QStringList expected;
    for (const QString& name : samples)
        expected.append(env.path("app/Samples/") + name);
    expected.sort();
    EXPECT_EQ(listed, expected);
    // Twice pressed: nothing more, and the question again; Yes opens the folder.
    ui.answerMessage(MessageAnswer::Yes);
    click("PushButton11");
    EXPECT_EQ(items().size(), 1 + samples.size());
    EXPECT_EQ(ui.messages().size(), 2);
    EXPECT_EQ(ui.messages()[1].icon, MessageIcon::None);
    EXPECT_EQ(ui.shown.last().kind, "openInDesktop");
    EXPECT_EQ(QUrl(ui.shown.last().text), QUrl::fromLocalFile(env.path("app/Samples/")));

    // A sample listed with other capitals is added again.
    list()->clear();
    QString upper = expected[0];
    upper.replace("Samples", "SAMPLES");
    AppendPaths(list(), {upper});
    click("PushButton11");
    EXPECT_EQ(items().size(), 1 + samples.size());
}

// Forty zero-padded items, item 00 to item 39, overflow the viewport. The drag moves down one row
// at a time, up to nine rows, stopping before a row whose bottom reaches the edge; a move onto
// that row two pixels above the edge must scroll the list down.
TEST_F(InputWindow, DraggingNearTheListsEdgesScrollsTheNeighbourIntoView) {
    load();
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many.append(QString("item %1").arg(i, 2, 10, QChar('0')));
    AppendPaths(list(), many);
    list()->doItemsLayout();
    QCoreApplication::processEvents();
    QScrollBar* bar = list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    pressRow(0);
    settle();
    // Move down row by row; at the bottom edge the next row comes into view.
    int row = 0;
    while (row + 1 < 10) {
        const QRect next = list()->visualItemRect(list()->topLevelItem(row + 1));
        if (next.bottom() >= list()->viewport()->height())
            break;
        moveTo(next.center());
        ++row;
    }
    const int before = bar->value();
    const QRect edgeRow = list()->visualItemRect(list()->topLevelItem(row + 1));
    moveTo(QPoint(edgeRow.center().x(), list()->viewport()->height() - 2));
    EXPECT_GT(bar->value(), before);
    // The dragged text moved along with the pointer, one swap per row.
    EXPECT_EQ(list()->currentItem()->text(0), "item 00");
    release(QPoint(5, 5));

    // Back up at the top edge: the row above comes into view.
    list()->scrollToItem(list()->topLevelItem(20), QAbstractItemView::PositionAtTop);
    const int top = bar->value();
    pressRow(20);
    settle();
    // With row 20 scrolled to the top, a move onto the top edge still over item 20 swaps and
    // scrolls nothing. After a move to row 21 carries item 20 there, row 20 holds item 21, so
    // going back to the edge swaps and scrolls up.
    moveTo(QPoint(rowCentre(20).x(), 1)); // still over row 20, near the top edge
    EXPECT_EQ(bar->value(), top);         // same text under the pointer: no swap, no scroll
    moveTo(QPoint(rowCentre(21).x(), rowCentre(21).y()));
    moveTo(QPoint(rowCentre(20).x(), 1));
    EXPECT_LT(bar->value(), top);
    release(QPoint(5, 5));
}

// A drop of a web URL is refused, and so is a local file when the drag offers only a move, since
// drops are taken only as copies; the list stays empty after both.
TEST_F(InputWindow, OnlyLocalFileUrlsAreAccepted) {
    load();
    auto* web = new QMimeData;
    web->setUrls({QUrl("https://example.org/a.txt")});
    EXPECT_FALSE(drop(web));
    delete web;
    // A drag that offers only a move is refused as well.
    auto* moveOnly = new QMimeData;
    moveOnly->setUrls({QUrl::fromLocalFile(env.writeFile("m.txt", "x"))});
    EXPECT_FALSE(drop(moveOnly, Qt::MoveAction));
    delete moveOnly;
    EXPECT_TRUE(items().isEmpty());
}

// A break split across pieces, CR at the end of "first\r" and LF at the start of the next piece,
// becomes one line break, so the text has three breaks and four blocks, the last one empty.
TEST(TextDocument, PiecesBecomeOneDocumentAndASplitLineBreakStaysOne) {
    QStringList pieces{"first\r", "\nsecond\r\n", "third\r"};
    auto document = BuildPlainTextDocument(pieces);
    EXPECT_EQ(document->toPlainText(), "first\nsecond\nthird\n");
    EXPECT_EQ(document->blockCount(), 4);
    // Each piece is emptied once it is inserted, so the caller's list no longer holds the text
    // after the build.
    for (const QString& piece : pieces)
        EXPECT_TRUE(piece.isEmpty()); // freed once inserted
    QStringList none;
    EXPECT_TRUE(BuildPlainTextDocument(none)->isEmpty());
}

// Every refused path goes through every entry point: five cases times four entries, less the
// dropped folder, make nineteen runs. The large file is listed without a message by the two adding
// entries, while the entries that show text refuse it.
TEST_F(InputWindow, NonRegularAndOversizedFilesAreRefusedAtEveryEntryPoint) {
    load();
    auto* text2 = control<QPlainTextEdit>("Text2");
    const QString fifo = env.path("pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(fifo, env.path("link to pipe.txt")));
    const QString folder = env.makeFolder("folder.txt");
    // Generated here, sparse: one byte more than the text box takes.
    const QString large = env.path("large.txt");
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kTextBoxLimitBytes + 1));
    }
    const QString notRegular = "is not a regular file";
    const QString tooLarge = TextBoxTooLargeReason();
    struct Case {
        QString path;
        QString reason;
        bool listable; // a file list takes it (an export streams it)
    };
    const Case cases[] = {
        {fifo, notRegular, false},
        {"/dev/zero", notRegular, false},
        {env.path("link to pipe.txt"), notRegular, false},
        {folder, "is a folder", false},
        {large, tooLarge, true},
    };
    struct Entry {
        const char* name;
        bool adds; // adds to the list; else shows the text in Text2
        std::function<void(const QString&)> use;
    };
    const Entry entries[] = {
        {"drop", true,
         [&](const QString& path) {
             auto* data = new QMimeData;
             data->setUrls({QUrl::fromLocalFile(path)});
             drop(data);
             delete data;
         }},
        {"Add Text Files", true,
         [&](const QString& path) {
             ui.answerFiles({path});
             click("PushButton3");
         }},
        {"Load Text From Text File", false,
         [&](const QString& path) {
             ui.answerFiles({path});
             click("PushButton4");
         }},
        {"list click", false,
         [&](const QString& path) {
             AppendPaths(list(), {path});
             pressRow(list()->topLevelItemCount() - 1);
             release(rowCentre(list()->topLevelItemCount() - 1));
             settle();
         }},
    };
    for (const Case& c : cases) {
        for (const Entry& e : entries) {
            // A dropped folder is walked as a tree, so dropping the folder case would list its
            // files rather than refuse it.
            if (QLatin1String(e.name) == QLatin1String("drop") && c.path == folder)
                continue; // a dropped folder is imported as a tree
            // The list, Text2 and shown messages are reset before each run, so the checks below
            // see only what this entry did with this path.
            list()->clear();
            text2->setPlainText("old text");
            ui.shown.clear();
            e.use(c.path);
            const QString what = c.path.toStdString().c_str() + QString(" / ") + e.name;
            if (e.adds && c.listable) {
                EXPECT_EQ(items(), QStringList{c.path}) << what.toStdString();
                EXPECT_TRUE(ui.messages().isEmpty()) << what.toStdString();
                continue;
            }
            ASSERT_EQ(ui.messages().size(), 1) << what.toStdString();
            // section with -1 takes the text after the last CR, so only the final line of the
            // report, "<path> <reason>", is compared.
            EXPECT_EQ(ui.messages()[0].text.section('\r', -1), c.path + u' ' + c.reason)
                << what.toStdString();
            if (e.adds)
                EXPECT_TRUE(items().isEmpty()) << what.toStdString();
            else
                EXPECT_EQ(text2->toPlainText(), "") << what.toStdString();
        }
    }
    EXPECT_EQ(form->mousePointer(), PointerDefault);
}

// Each of these files uses a single kind of line break, and the saved bytes must equal the source
// bytes, so the CR LF file has to come back with CR LF and the 120000-line file must lose nothing.
TEST_F(InputWindow, SavedTextIsExactlyWhatText2Holds) {
    load();
    auto* text2 = control<QPlainTextEdit>("Text2");
    QString many;
    for (int i = 0; i < 120000; ++i)
        many += QStringLiteral("line %1\r\n").arg(i);
    // Loaded and saved again unedited: byte for byte the same file.
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"line feeds, no-break spaces, line separators",
         QString::fromUtf8("Erste Zeile\u00a0mit Abstand\nzweite\u2028Zeile — ü\n\nEnde").toUtf8()},
        {"carriage returns and line feeds", QByteArray("one\r\ntwo\r\n\r\nthree\r\n")},
        {"no line break at all", QByteArray("just one line")},
        {"120000 short lines", many.toUtf8()},
    };
    for (const auto& f : files) {
        const QString source = env.writeFile("in.txt", f.bytes);
        ui.answerFiles({source});
        click("PushButton4");
        const QString saved = env.path("saved.txt");
        ui.answerSave(saved);
        click("PushButton5");
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.name;
        EXPECT_TRUE(file.readAll() == f.bytes) << f.name;
    }
    // Typed text: no-break spaces and line separators are written as they are.
    click("PushButton6");
    // The no-break space and the line separator typed in must be written as those characters, not
    // as a plain space or a line feed.
    QTest::keyClicks(text2, QString::fromUtf8("a\u00a0b"));
    // In Text2, Shift+Return inserts the line separator, and the plain Return two keys later gives
    // the ordinary line break.
    QTest::keyClick(text2, Qt::Key_Return, Qt::ShiftModifier); // a line separator
    QTest::keyClicks(text2, "c");
    QTest::keyClick(text2, Qt::Key_Return);
    QTest::keyClicks(text2, "d");
    ui.answerSave(env.path("typed.txt"));
    click("PushButton5");
    QFile typed(env.path("typed.txt"));
    ASSERT_TRUE(typed.open(QIODevice::ReadOnly));
    EXPECT_EQ(typed.readAll(), QString::fromUtf8("a\u00a0b\u2028c\nd").toUtf8());
    EXPECT_TRUE(ui.messages().isEmpty());
}

// Each out-of-range value makes start report it once, select entry 0 in Combo1 and store "0", so a
// second start in the same iteration finds a valid value and shows nothing.
TEST_F(InputWindow, AStoredVoiceOutOfRangeIsSaidOnceAndTheLocalesVoiceIsChosen) {
    for (const char* stored : {"-2", "500"}) {
        env.settings().write("Combo1", stored);
        ui.shown.clear();
        ASSERT_TRUE(start()) << stored;
        ASSERT_EQ(ui.messageTexts().size(), 1) << stored;
        EXPECT_EQ(ui.messageTexts()[0],
                  QString("The saved voice number %1 is not among the installed voices; the "
                          "voice for your language is used instead.")
                      .arg(stored));
        EXPECT_EQ(control<QComboBox>("Combo1")->currentIndex(), 0);
        EXPECT_EQ(env.settings().read("Combo1", ""), "0");
        // The choice is repaired: the next start says nothing.
        ui.shown.clear();
        ASSERT_TRUE(start());
        EXPECT_TRUE(ui.messageTexts().isEmpty());
    }
}
