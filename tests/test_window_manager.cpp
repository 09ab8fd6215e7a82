/*
 * Checks the form as openbox on a shared Xvfb sees it: the title the window manager lists for the
 * form and for each dialog the program opens, and that closing the export progress window through
 * the window manager cancels the export. The fixture skips when X programs are missing, requires
 * the shared server to report no error, and points the application folder at a temporary folder
 * for each test. titleOf polls until the manager lists a window and checks that the window's own
 * name property agrees.
 */
#include "base/ErrorReport.h"
#include "base/Interaction.h"
#include "base/Locations.h"
#include "window/HandlerLocations.h"
#include "base/PathHelpers.h"
#include "support/EventLoop.h"
#include "support/ExportWait.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"
#include "support/WindowManagerMain.h"
#include "window/FileList.h"
#include "window/FileListItems.h"
#include "window/Form1.h"
#include "window/Form1Export.h"
#include "window/QtInteraction.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

using namespace lumivox;

// The window as a real window manager (openbox on a private Xvfb) sees it. The program makes
// its own X server; the tests are skipped only when the X programs are not installed.

namespace {

struct UnderWindowManager : ::testing::Test {
    test::TestEnv env;
    // Taken when the fixture is built; SetUp fails the test if it is null.
    test::XServer* xServer = test::SharedXServer();
    void SetUp() override {
        if (const QStringList missing = test::MissingXPrograms(); !missing.isEmpty())
            GTEST_SKIP() << "not installed: " << missing.join(", ").toStdString();
        ASSERT_NE(xServer, nullptr);
        ASSERT_TRUE(xServer->error().isEmpty()) << xServer->error().toStdString();
        SetApplicationFolder(env.makeFolder("app"));
    }
    void TearDown() override { SetApplicationFolder(QString()); }

    // The title the window manager shows for the widget's window, once it manages it.
    QString titleOf(QWidget* window) {
        // Asking for the id makes Qt create the native window if it has none yet.
        const unsigned long id = window->winId();
        QString title;
        // A null title means the window is not managed yet; an empty title still counts as listed.
        EXPECT_TRUE(test::runUntil([&] {
            title = xServer->managedTitle(id);
            return !title.isNull();
        })) << "the window manager never listed the window";
        // The window's own property says the same.
        EXPECT_EQ(xServer->netWmName(id), title);
        return title;
    }
};

} // namespace

TEST_F(UnderWindowManager, EveryWindowAndDialogCarriesExactlyItsCaption) {
    QtInteraction ui;
    Form1 form(ui, env.settings());
    ui.setOwner(&form);
    ASSERT_TRUE(form.Form_Load());
    form.show();
    EXPECT_EQ(titleOf(&form).toStdString(), "Lumivox");

    struct Case {
        const char* caption;
        std::function<void()> show;
    };
    // Each case opens one modal dialog and names the caption its title must carry.
    const Case cases[] = {
        {"Application Error",
         [&] { Procedure(ui, locations::SpeakLoud).report(134, "Class not registered"); }},
        {"Lumivox", [&] { ui.inform("Done."); }},
        {"Lumivox", [&] { ui.ask("Would you like to see the voices?"); }},
        {"Lumivox",
         [&] { ui.inputText(ApplicationTitle(), "Enter file extension to load:", "txt"); }},
        {kAddFilesTitle, [&] { ui.openFiles(kAddFilesTitle, kAddFilesFilter, true); }},
        {"Save", [&] { ui.saveFile("Save", "Text Files (*.txt)|*.txt|"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        QString title;
        // The dialog is modal: it is read and closed from inside its own event loop.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = nullptr;
            EXPECT_TRUE(test::runUntil([&] {
                dialog = QApplication::activeModalWidget();
                return dialog != nullptr;
            }));
            if (!dialog)
                return;
            title = titleOf(dialog);
            dialog->close();
        });
        c.show();
        // The title was set by the callback before show returned.
        EXPECT_EQ(title.toStdString(), c.caption);
    }
}

TEST_F(UnderWindowManager, TheProgressWindowsCloseButtonCancelsTheRun) {
    test::ScriptedInteraction ui;
    Form1 form(ui, env.settings());
    ASSERT_TRUE(form.Form_Load());
    form.show();
    form.Option2->setChecked(true);
    QByteArray text;
    // Two hundred lines keep the export running when the first progress arrives.
    for (int i = 0; i < 200; ++i)
        text += "A longer text that takes a while to speak and encode.\n";
    AppendPaths(form.ListView1, {env.writeFile("docs/long.txt", text)});
    auto* controller = form.findChild<ExportController*>("ExportController");
    ASSERT_NE(controller, nullptr);
    bool closed = false;
    QString cancelText;
    // The handler acts on the first progress only; std::exchange sets closed and returns its old
    // value.
    QObject::connect(controller, &ExportController::progressed, &form, [&] {
        if (std::exchange(closed, true))
            return;
        auto* window = form.findChild<QDialog*>("ExportProgress");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(titleOf(window).toStdString(), "Saving MP3 Files");
        // What the title bar's close button does: the window manager asks the window to close.
        const QString id = QString::number(window->winId());
        EXPECT_FALSE(xServer->run("wmctrl", {"-i", "-c", id}).isNull());
        // Cancelling is shown on the window's button before the run ends.
        EXPECT_TRUE(test::runUntil([&] {
            cancelText = window->findChild<QPushButton*>("CancelButton")->text();
            return cancelText == "Cancelling...";
        }));
    });
    form.PushButton8->click();
    test::waitForExport(*controller);
    EXPECT_TRUE(closed);
    EXPECT_EQ(cancelText, "Cancelling...");
    // The only message is the cancellation; no MP3 is left and the form is no longer busy saving.
    ASSERT_EQ(ui.messageTexts().size(), 1);
    EXPECT_TRUE(ui.messageTexts()[0].startsWith("Cancelled."))
        << ui.messageTexts()[0].toStdString();
    EXPECT_FALSE(QFile::exists(env.path("docs/long.mp3")));
    EXPECT_FALSE(form.SaveBusy);
}
