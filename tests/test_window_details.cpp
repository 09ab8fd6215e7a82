/*
 * Exercises details of the main window inside a WindowFixture: the hand cursor and
 * LoadCursorFile's hot spot, how stored export options are shown and followed, the file dialog
 * filters, dragging and clearing the file list, cancelling an export from its progress window, the
 * reading highlight while the text is edited, file names with control characters, the messages for
 * output problems, and how the window fits the screen. Tests that need the window call load, which
 * starts the fixture and shows Form1; controls are found by object name, and the messages the
 * program shows are collected in ui.shown, so the tests check their texts. Exports start with a
 * click on PushButton8 and are awaited with waitForExport.
 */
#include "base/Failure.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "input/FolderWalk.h"
#include "speech/Voice.h"
#include "support/EventLoop.h"
#include "support/ExportWait.h"
#include "support/FailingFolders.h"
#include "support/WindowFixture.h"
#include "support/WindowWaits.h"
#include "window/CursorFile.h"
#include "window/FileList.h"
#include "window/FileListItems.h"
#include "window/Form1.h"
#include "window/Form1Export.h"
#include "window/InputArea.h"
#include "window/QtInteraction.h"
#include "window/ReadingHighlight.h"
#include "window/WindowFit.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>
#include <QTreeWidget>

using namespace lumivox;

namespace {

// load uses EXPECT_TRUE, so a failed start is recorded but the form is still returned; mouse sends
// synthetic events straight to the list's viewport, the widget that receives mouse input in a tree
// view.
struct WindowDetails : test::WindowFixture {
    Form1& load() {
        EXPECT_TRUE(start());
        form->show();
        return *form;
    }
    QTreeWidget* list() { return control<QTreeWidget>("ListView1"); }
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        QWidget* viewport = list()->viewport();
        // A move carries no button of its own, while a press or release names the left button;
        // buttons is the set still held, so a release passes NoButton.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        // The global position is mapped from the viewport's coordinates, so a handler reading
        // either position gets the same point.
        QMouseEvent e(type, QPointF(pos), viewport->mapToGlobal(QPointF(pos)), button, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
    // Row centres come from the item's visual rectangle, so a press lands on that row whatever the
    // row height.
    QPoint rowCentre(int row) { return list()->visualItemRect(list()->topLevelItem(row)).center(); }
};

// A cursor file as Windows stores it: one 32x32 32-bit image with the given hot spot.
QByteArray cursorFile(int hotX, int hotY) {
    // The image block is built first so that its size is known when the header placed in front of
    // it is written; the hot spot goes into that header, where LoadCursorFile is expected to find
    // it.
    QByteArray image;
    QDataStream out(&image, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(40) << qint32(32) << qint32(64) << quint16(1) << quint16(32) << quint32(0)
        << quint32(0) << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    for (int i = 0; i < 32 * 32; ++i)
        out << quint32(0xff102030);
    for (int i = 0; i < 32 * 4; ++i)
        out << quint8(0); // the AND mask
    QByteArray file;
    QDataStream head(&file, QIODevice::WriteOnly);
    head.setByteOrder(QDataStream::LittleEndian);
    head << quint16(0) << quint16(2) << quint16(1) << quint8(32) << quint8(32) << quint8(0)
         << quint8(0) << quint16(hotX) << quint16(hotY) << quint32(image.size()) << quint32(22);
    return file + image;
}

} // namespace

TEST_F(WindowDetails, TheHandPointsWithTheHotSpotStoredInItsFile) {
    // The drawn cursor the program ships, then files with other hot spots.
    QFile::copy(test::BuildFolder() + "/HAND-M.CUR", env.path("app/HAND-M.CUR"));
    load();
    EXPECT_EQ(form->customCursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(form->customCursor().hotSpot(), QPoint(10, 1));
    // Both corners and an off-centre point catch a loader that swaps, clamps or ignores the
    // coordinates.
    for (const QPoint spot : {QPoint(0, 0), QPoint(31, 31), QPoint(5, 17)}) {
        const QString path = env.writeFile("spot.cur", cursorFile(spot.x(), spot.y()));
        EXPECT_EQ(LoadCursorFile(path).hotSpot(), spot);
    }
    // A plain picture points with its corner; a folder and a pipe are no pictures and are
    // refused without being opened.
    QPixmap plain(16, 16);
    plain.fill(Qt::red);
    plain.save(env.path("plain.png"));
    EXPECT_EQ(LoadCursorFile(env.path("plain.png")).hotSpot(), QPoint(0, 0));
    EXPECT_THROW(LoadCursorFile(env.makeFolder("folder.cur")), Failure);
    // mkfifo must succeed, or the pipe case below would only be testing a missing file.
    ASSERT_EQ(QProcess::execute("mkfifo", {env.path("pipe.cur")}), 0);
    EXPECT_THROW(LoadCursorFile(env.path("pipe.cur")), Failure);
}

TEST_F(WindowDetails, BothOptionsStoredClearShowAndExportBesideTheSource) {
    // Neither option is stored as selected, and the destination folder does not exist.
    env.settings().write(keys::Option1, "False");
    env.settings().write(keys::Option2, "False");
    env.settings().write(keys::Text3, env.path("no/such/folder/"));
    load();
    // The window shows the choice the export follows; the stored values stay as they were.
    EXPECT_FALSE(control<QRadioButton>("Option1")->isChecked());
    // With Option2 shown, Frame8 is disabled; it is enabled again once Option1 is clicked below.
    EXPECT_TRUE(control<QRadioButton>("Option2")->isChecked());
    EXPECT_FALSE(control("Frame8")->isEnabled());
    EXPECT_EQ(env.settings().read(keys::Option1, ""), "False");
    EXPECT_EQ(env.settings().read(keys::Option2, ""), "False");
    // Nothing is reported at load: the missing folder causes no message while it is not in use.
    EXPECT_TRUE(ui.shown.isEmpty());

    // The unused folder does not stop the run; the MP3 goes beside its source.
    const QString source = env.writeFile("docs/story.txt", "Once upon a time.");
    AppendPaths(list(), {source});
    control<QPushButton>("PushButton8")->click();
    test::waitForExport(*form);
    // Exactly "Done." means the run also gave no warning about the stored folder.
    EXPECT_EQ(ui.messageTexts(), QStringList{"Done."});
    EXPECT_TRUE(QFile::exists(env.path("docs/story.mp3")));

    // A click still selects one and clears the other, and a second click keeps it selected.
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(control("Option2"), Qt::LeftButton);
    EXPECT_TRUE(control<QRadioButton>("Option2")->isChecked());
    QTest::mouseClick(control("Option1"), Qt::LeftButton);
    EXPECT_TRUE(control<QRadioButton>("Option1")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("Option2")->isChecked());
    EXPECT_TRUE(control("Frame8")->isEnabled());
    // A click writes both options back: True for the chosen one and False for the other.
    EXPECT_EQ(env.settings().read(keys::Option1, ""), "True");
    EXPECT_EQ(env.settings().read(keys::Option2, ""), "False");
}

TEST_F(WindowDetails, AllFilesInTheFileDialogsShowsFilesWithoutAnExtension) {
    // QtFilterOf turns the label|pattern pairs into Qt's "label (patterns)" entries joined by
    // ";;", with semicolons between patterns becoming spaces; the All Files entry's *.* becomes *,
    // so names without a dot match too.
    EXPECT_TRUE(
        QtFilterOf(kAddFilesFilter).endsWith(";;Text Files (*.txt) (*.txt);;All Files (*.*) (*)"));
    EXPECT_EQ(QtFilterOf("Documents|*.txt;*.doc|"), "Documents (*.txt *.doc)");

    env.writeFile("files/notes.txt", "x");
    env.writeFile("files/README", "x");
    env.writeFile("files/data.csv", "x");
    // The open dialog and the save dialog are given the same filter list.
    struct Case {
        QFileDialog::FileMode mode;
        const char* filter;
    };
    for (const Case& c : {Case{QFileDialog::ExistingFiles, kAddFilesFilter},
                          Case{QFileDialog::AnyFile, kAddFilesFilter}}) {
        QFileDialog dialog;
        // The Qt dialog rather than the platform one is needed so its combo box and file model can
        // be found as child objects.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        SetUpFileDialog(dialog, "Pick", c.filter, c.mode);
        EXPECT_EQ(dialog.windowTitle(), "Pick");
        // A save dialog asks before replacing a file.
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        // The filter list shows the labels as given.
        auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        // Three entries: the first, not checked here, then the text filter and the all-files
        // filter.
        ASSERT_EQ(types->count(), 3);
        EXPECT_EQ(types->itemText(1), "Text Files (*.txt)");
        EXPECT_EQ(types->itemText(2), "All Files (*.*)");
        // What the dialog lists in the folder under each filter.
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const auto listed = [&] {
            const QModelIndex folder = model->index(env.path("files"));
            QStringList names;
            for (int row = 0; row < model->rowCount(folder); ++row)
                names << model->index(row, 0, folder).data().toString();
            names.sort();
            return names;
        };
        dialog.setDirectory(env.path("files"));
        // The model fills the folder asynchronously, hence the wait; under the first filter only
        // notes.txt is listed.
        ASSERT_TRUE(test::runUntil([&] { return listed().size() == 1; }));
        EXPECT_EQ(listed(), QStringList{"notes.txt"});
        // Selecting by the converted name shows that the name Qt keeps is the one QtFilterOf
        // produced; entry 2 is All Files.
        dialog.selectNameFilter(QtFilterOf(c.filter).split(";;")[2]);
        EXPECT_EQ(types->currentIndex(), 2);
        test::runUntil([&] { return listed().size() == 3; });
        // README has no extension and is listed only because the pattern is * rather than *.*.
        EXPECT_EQ(listed(), (QStringList{"README", "data.csv", "notes.txt"}));
    }
}

TEST_F(WindowDetails, ClearingTheListForgetsTheDraggedItem) {
    load();
    FileList& files = form->input->fileList();
    AppendPaths(list(), {"A", "B", "C"});
    // A press and release on row 2, with events processed between them, make that row the list's
    // dragged item.
    mouse(QEvent::MouseButtonPress, rowCentre(2), Qt::LeftButton);
    QCoreApplication::processEvents();
    mouse(QEvent::MouseButtonRelease, rowCentre(2), Qt::NoButton);
    EXPECT_EQ(files.draggedItem(), list()->topLevelItem(2));

    control<QPushButton>("PushButton10")->click(); // "Clear List"
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    // QTreeWidget::clear deletes the items, so the dragged item has to be forgotten along with
    // them.
    EXPECT_EQ(files.draggedItem(), nullptr);

    // New items, a press on the empty part of the list and a drag over the items: no item
    // is pressed, so nothing moves.
    AppendPaths(list(), {"X", "Y"});
    // Three pixels above the bottom of the viewport lies below both rows, and itemAt confirms that
    // no item is there.
    const QPoint below(5, list()->viewport()->height() - 3);
    ASSERT_EQ(list()->itemAt(below), nullptr);
    mouse(QEvent::MouseButtonPress, below, Qt::LeftButton);
    mouse(QEvent::MouseMove, rowCentre(1), Qt::LeftButton);
    mouse(QEvent::MouseMove, rowCentre(0), Qt::LeftButton);
    // Had the press picked up an item, this drag from row 1 to row 0 would have reordered the
    // list.
    mouse(QEvent::MouseButtonRelease, rowCentre(0), Qt::NoButton);
    EXPECT_EQ(ListPaths(list()), (QStringList{"X", "Y"}));
}

TEST_F(WindowDetails, ClosingOrEscapingTheProgressWindowCancelsTheRun) {
    load();
    // Option2 puts the MP3 beside its source, so no output folder is involved.
    form->Option2->setChecked(true);
    QByteArray text;
    // 200 lines make the run last long enough to still be going when the progress window is
    // closed.
    for (int i = 0; i < 200; ++i)
        text += "A longer text that takes a while to speak and encode.\n";
    const QString source = env.writeFile("docs/long.txt", text);
    // The controller is found by object name; its progressed signal is the point at which the test
    // acts during the run.
    auto* controller = form->findChild<ExportController*>("ExportController");
    ASSERT_NE(controller, nullptr);
    for (const char* how : {"close", "Escape"}) {
        SCOPED_TRACE(how);
        list()->clear();
        AppendPaths(list(), {source});
        ui.shown.clear();
        bool stillShown = false;
        QString cancelText;
        // once is shared into the handler so that only the first progress signal closes the
        // window; later signals from the same run return at once because std::exchange gives back
        // the old value.
        auto once = std::make_shared<bool>(false);
        const auto connection =
            QObject::connect(controller, &ExportController::progressed, form.get(), [&, once] {
                if (std::exchange(*once, true))
                    return;
                auto* window = form->findChild<QDialog*>("ExportProgress");
                ASSERT_NE(window, nullptr);
                if (QByteArray(how) == "close")
                    window->close();
                else
                    QTest::keyClick(window, Qt::Key_Escape);
                // Read straight after the close or key press: the window must still be visible,
                // with its button relabelled, while the run winds down.
                stillShown = window->isVisible();
                cancelText = window->findChild<QPushButton*>("CancelButton")->text();
            });
        control<QPushButton>("PushButton8")->click();
        test::waitForExport(*controller);
        // Disconnecting after each round keeps this round's handler, which refers to the loop's
        // how, from firing in the next one.
        QObject::disconnect(connection);
        // The window says it is cancelling until the run has stopped; then the run says so.
        EXPECT_TRUE(stillShown);
        EXPECT_EQ(cancelText, "Cancelling...");
        ASSERT_EQ(ui.messageTexts().size(), 1);
        EXPECT_TRUE(ui.messageTexts()[0].startsWith("Cancelled."))
            << ui.messageTexts()[0].toStdString();
        EXPECT_FALSE(QFile::exists(env.path("docs/long.mp3")));
        // A cancelled run leaves no MP3 behind and clears the busy flag.
        EXPECT_FALSE(form->SaveBusy);
    }
}

TEST_F(WindowDetails, TheHighlightFollowsEditsAndNeverMarksOtherText) {
    QPlainTextEdit box;
    box.setPlainText("First sentence here. Second one there. Third at last.");
    ReadingHighlight highlight(&box);
    speech::Voice voice;
    // follow keeps the text the reading started with; spokenAt offsets are counted in that text,
    // not in the box as it is now.
    highlight.follow(&voice, box.toPlainText());
    const auto marked = [&box] {
        QStringList texts;
        for (const QTextEdit::ExtraSelection& s : box.extraSelections())
            texts << s.cursor.selectedText();
        return texts;
    };
    // Two selections follow: the whole sentence and the word itself.
    emit voice.spokenAt(21, 6); // "Second"
    EXPECT_EQ(marked(), (QStringList{"Second one there.", "Second"}));
    // Text typed before the place: the positions move with the text they point at.
    QTextCursor(box.document()).insertText("A new start. ");
    EXPECT_EQ(marked(), (QStringList{"Second one there.", "Second"}));
    emit voice.spokenAt(28, 3); // "one", counted in the text the reading started with
    EXPECT_EQ(marked(), (QStringList{"Second one there.", "one"}));
    // The place heard now was changed: nothing is marked.
    QTextCursor third(box.document());
    // The original "Third" runs from 39 up to 44; adding the 13 inserted characters selects it
    // where it sits now, and it is replaced.
    third.setPosition(13 + 39);
    third.setPosition(13 + 44, QTextCursor::KeepAnchor);
    third.insertText("Fourth");
    emit voice.spokenAt(39, 5); // "Third", gone
    EXPECT_EQ(marked(), QStringList());
    // "at" at offset 45 in the original text still maps, even though "Fourth" is one letter longer
    // than the word it replaced.
    emit voice.spokenAt(45, 2); // "at", still there after the change
    EXPECT_EQ(marked(), (QStringList{"Fourth at last.", "at"}));
    // Another text in its place: the highlight ends.
    box.setPlainText("Something else entirely. With two sentences.");
    emit voice.spokenAt(0, 5);
    EXPECT_EQ(marked(), QStringList());
}

TEST_F(WindowDetails, NamesWithControlCharactersShowEscapedAndOpenByTheirRealName) {
    load();
    // The name contains a newline, a tab and an escape character.
    const QString path = env.writeFile("docs/two\nlines\tand\x1b.txt", "The real file's text.");
    AppendPaths(list(), {path});
    // The list shows them as backslash escapes, while ListPaths still returns the real path.
    EXPECT_EQ(list()->topLevelItem(0)->text(0), env.path("docs/two\\nlines\\tand\\x1b.txt"));
    EXPECT_EQ(ListPaths(list()), QStringList{path});
    mouse(QEvent::MouseButtonPress, rowCentre(0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, rowCentre(0), Qt::NoButton);
    // The click loads the file into Text2 asynchronously; the expected text shows that the file
    // was opened by its real name.
    EXPECT_TRUE(test::runUntil([&] {
        return control<QPlainTextEdit>("Text2")->toPlainText() == "The real file's text.";
    }));
    EXPECT_TRUE(ui.messages().isEmpty());
    // The export reads it by its real name too.
    control<QRadioButton>("Option2")->setChecked(true);
    control<QPushButton>("PushButton8")->click();
    EXPECT_TRUE(test::waitForExport(*form));
    EXPECT_EQ(ui.messageTexts(), QStringList{"Done."});
    // The MP3 beside its source keeps the same control characters in its name.
    EXPECT_TRUE(QFile::exists(env.path("docs/two\nlines\tand\x1b.mp3")));
}

TEST_F(WindowDetails, OutputProblemsAreNamed) {
    load();
    AppendPaths(list(), {env.writeFile("docs/story.txt", "Once upon a time.")});
    // A folder that exists but takes no files: refused before anything runs, by its name.
    control<QRadioButton>("Option1")->setChecked(true);
    // /proc/self/ exists, but no new files can be created in it.
    control<QLineEdit>("Text3")->setText("/proc/self/");
    control<QPushButton>("PushButton8")->click();
    ASSERT_EQ(ui.messageTexts().size(), 1);
    // The lines of the message are separated by \r, with an empty line before the advice.
    EXPECT_EQ(ui.messageTexts()[0],
              "Folder can not be written:\r/proc/self/\r\rPlease select another folder.");
    EXPECT_FALSE(form->SaveBusy);

    // A run whose only file failed does not say "Done.".
    ui.shown.clear();
    list()->clear();
    // missing.txt is never written, so the only file in the run fails.
    AppendPaths(list(), {env.path("docs/missing.txt")});
    control<QRadioButton>("Option2")->setChecked(true);
    control<QPushButton>("PushButton8")->click();
    EXPECT_TRUE(test::waitForExport(*form));
    ASSERT_FALSE(ui.messageTexts().isEmpty());
    EXPECT_TRUE(ui.messageTexts().last().startsWith("No MP3 file was saved.\r\r"))
        << ui.messageTexts().last().toStdString();

    // A folder import names the folders it could not read, in one message.
    ui.shown.clear();
    list()->clear();
    env.writeFile("tree/top.txt", "top");
    env.writeFile("tree/locked/inside.txt", "inside");
    env.writeFile("tree/shut/deeper.txt", "deeper");
    // FailingFolders reports a permission failure for the two listed folders and reads the rest of
    // the tree, as top.txt being imported shows.
    test::FailingFolders source;
    source.failing.insert(env.path("tree/locked/"), failures::permissionDenied());
    source.failing.insert(env.path("tree/shut/"), failures::permissionDenied());
    form->input->fileList().setFolderSource(&source);
    form->input->fileList().importFolderTree(env.path("tree"), "*.txt");
    EXPECT_TRUE(test::WaitForWindowWork(*form));
    EXPECT_EQ(ListPaths(list()), QStringList{env.path("tree/top.txt")});
    // Both unreadable folders are named in a single message, not in one message each.
    ASSERT_EQ(ui.messageTexts().size(), 1);
    const QString message = ui.messageTexts()[0];
    EXPECT_TRUE(message.startsWith("These folders could not be read")) << message.toStdString();
    EXPECT_TRUE(message.contains(env.path("tree/locked/")));
    EXPECT_TRUE(message.contains(env.path("tree/shut/")));
    // RealFolders is put back because source is destroyed when the test ends.
    form->input->fileList().setFolderSource(&RealFolders());
}

TEST(WindowFit, NaturalSizeWhenItFitsElseTheAvailableAreaCentred) {
    const QSize natural(1064, 593);
    const QMargins frame(1, 20, 1, 1);
    struct Case {
        QRect available, expected;
    };
    // Outer size with the frame is 1066x614; in 1280x1024 that leaves (1280-1066)/2 = 107 and
    // (1024-614)/2 = 205, and adding the frame's left 1 and top 20 gives 108, 225. When it does
    // not fit, the client fills the area minus the frame, e.g. 1024-2 = 1022 by 600-21 = 579 at
    // (1, 20), moved down 30 by the panel in the last case.
    const Case cases[] = {
        {QRect(0, 0, 1280, 1024), QRect(108, 225, 1064, 593)},
        {QRect(0, 0, 1024, 600), QRect(1, 20, 1022, 579)},
        {QRect(0, 0, 960, 540), QRect(1, 20, 958, 519)},    // 1920x1080 at scale 2
        {QRect(0, 30, 1024, 570), QRect(1, 50, 1022, 549)}, // a panel at the top
    };
    for (const Case& c : cases)
        EXPECT_EQ(FittedGeometry(natural, c.available, frame), c.expected);
}
