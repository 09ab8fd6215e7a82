/*
 * Drives the main window's export through its buttons, with the real speech engine and encoder,
 * and checks the MP3 files, message boxes and temporary folder a run leaves. The fixture lists
 * source files in ListView1, chooses between the two output options, and clicks PushButton8. click
 * waits for the run's end only when no run was busy, so a click made from inside a progress hook
 * returns at once. atFirstProgress attaches one action to the run's first progress report; this is
 * how tests cancel, close, raise signals or change inputs mid-run. Results are judged from the
 * recorded message texts, files on disk, SaveBusy and the mouse pointer.
 */
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "export/TextChunker.h"
#include "speech/Synthesizer.h"
#include "support/AudioTools.h"
#include "support/ExportWait.h"
#include "support/ExportWindowFixture.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"
#include "window/Form1.h"
#include "window/Form1Export.h"

#include <csignal>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTreeWidget>

using namespace lumivox;

namespace {

// Two lines with no trailing newline. The first test renders the same two lines, each cleaned, and
// compares lengths.
const QByteArray kShortText = "Hello there.\nThis is a short test of the export.";

struct ExportWindow : test::ExportWindowFixture {
    void SetUp() override {
        ExportWindowFixture::SetUp();
        // If the base SetUp failed fatally, the form may not exist, so choosing an option here
        // would touch nothing valid.
        if (HasFatalFailure())
            return;
        useFolderOfSource();
    }
    void useFolder(const QString& folder) {
        form->Option1->setChecked(true);
        form->Text3->setText(folder);
    }
    void useFolderOfSource() { form->Option2->setChecked(true); }
    QString add(const QString& relative, const QByteArray& text) {
        const QString path = env.writeFile(relative, text);
        addPath(path);
        return path;
    }
    void addPath(const QString& path) {
        auto* item = new QTreeWidgetItem(form->ListView1);
        item->setText(0, path);
    }
    // A click during a run is ignored at once; one that starts a run returns at once too, and
    // the test then waits for the run's end.
    void click() {
        // SaveBusy is read before the click because a starting click sets it. Waiting again inside
        // a running export's progress hook would nest the wait.
        const bool duringARun = form->SaveBusy;
        form->PushButton8->click();
        if (!duringARun)
            test::waitForExport(*controller);
    }
    // Calls the action once, at the first progress report of the run.
    void atFirstProgress(std::function<void()> action) {
        auto once = std::make_shared<bool>(false);
        QObject::connect(controller, &ExportController::progressed, form.get(), [=] {
            if (!*once) {
                *once = true;
                action();
            }
        });
    }
    QStringList tempLeftovers() const {
        // (The sound server's client library may leave its own folder there.)
        return QDir(env.tempFolder())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            .filter(QRegularExpression("^(?!pulse-)"));
    }
    QString lines(int count, const char* line) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += QByteArray(i ? "\n" : "") + line;
        return QString::fromUtf8(text);
    }
};

} // namespace

TEST_F(ExportWindow, ShortTextGivesOneMp3AsLongAsItsRendering) {
    // A program planted in the temporary folder under the old encoder's name is never run.
    const QString planted = env.writeFile("temp/lame.exe", "#!/bin/sh\ntouch \"$0.ran\"\n");
    QFile::setPermissions(planted, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString source = add("docs/short.txt", kShortText);
    click();
    EXPECT_EQ(ui.messageTexts(), QStringList({"Done."}));
    const QString mp3 = env.path("docs/short.mp3");
    ASSERT_TRUE(FileExists(mp3));
    // The MP3 must be 22050 Hz mono.
    EXPECT_EQ(test::ProbedStream(mp3), "22050 Hz, 1 channel(s)");
    const QString wav = env.path("expected.wav");
    speech::RenderToWavFile(CleanLineForSpeech("Hello there.") + "\n" +
                                CleanLineForSpeech("This is a short test of the export."),
                            wav, {-1, 100, 0});
    // The tolerance is 0.1 × 22050 = 2205 samples, a tenth of a second.
    EXPECT_NEAR(double(test::DecodedSamples(mp3)), double(test::WavSamples(wav)), 0.1 * 22050);
    EXPECT_FALSE(FileExists(planted + ".ran"));
    EXPECT_EQ(tempLeftovers(), QStringList({"lame.exe"})); // the run's folder is gone
    EXPECT_FALSE(form->SaveBusy);
    EXPECT_EQ(form->mousePointer(), PointerDefault);
    EXPECT_TRUE(FileExists(source));
}

TEST_F(ExportWindow, SeveralChunksGiveOneMp3AsLongAsTheChunks) {
    // -10 is the slowest rate. At that rate, this 100-line text is cut into three chunks, which
    // the ASSERT below confirms.
    form->Slider2->setValue(-10);
    const QString text = lines(100, "Seven wizards hex zebras.");
    add("docs/long.txt", text.toUtf8());
    click();
    EXPECT_EQ(ui.messageTexts(), QStringList({"Done."}));
    const QString mp3 = env.path("docs/long.mp3");
    ASSERT_TRUE(FileExists(mp3));

    // The same text cut the same way, each chunk rendered on its own.
    const QString copy = env.writeFile("check/output.txt", text.toUtf8());
    test::ScriptedInteraction quiet;
    const int n = CutTextFileFSO(quiet, copy, -10);
    ASSERT_EQ(n, 3);
    double seconds = 0;
    for (int j = 1; j <= n; ++j) {
        const QString wav = env.path(QStringLiteral("check/%1.wav").arg(j));
        speech::RenderTextFileToWav(ChunkFileName(copy, j), wav, {-1, 100, -10});
        seconds += double(test::WavSamples(wav)) / 22050;
    }
    // The MP3 may differ from the sum of the separately rendered chunks by 0.5 %. The next line
    // also requires mpg123 to report nothing about the file.
    EXPECT_NEAR(test::ProbedDuration(mp3), seconds, seconds * 0.005);
    EXPECT_EQ(test::Mpg123Complaints(mp3), "");
}

TEST_F(ExportWindow, OutputPathsFollowTheOptions) {
    const QString out = env.makeFolder("out");
    const QString a = add("docs/a.b.txt", kShortText);
    add("docs/notes", kShortText);
    add("docs/.txt", kShortText);
    useFolder(out + "/");
    click();
    EXPECT_EQ(ui.messageTexts().value(0), "Done.");
    // Only the last extension is replaced: "a.b.txt" gives "a.b.mp3". A name without one gains
    // ".mp3", and ".txt" is kept whole as ".txt.mp3". The folder given with a trailing slash still
    // works.
    for (const char* name : {"a.b.mp3", "notes.mp3", ".txt.mp3"})
        EXPECT_TRUE(FileExists(out + "/" + name)) << name;

    form->ListView1->clear();
    addPath(a);
    useFolder(out + "/sub");
    env.makeFolder("out/sub");
    click();
    EXPECT_TRUE(FileExists(out + "/sub/a.b.mp3"));

    useFolderOfSource();
    // Under Option2, Text3 is ignored, so a folder that does not exist does not stop the run.
    form->Text3->setText(env.path("no/such/folder"));
    click();
    EXPECT_TRUE(FileExists(env.path("docs/a.b.mp3")));
    EXPECT_EQ(ui.messageTexts(), QStringList({"Done.", "Done.", "Done."}));
}

TEST_F(ExportWindow, MissingFolderStopsTheRunBeforeItStarts) {
    add("docs/a.txt", kShortText);
    useFolder(env.path("missing"));
    click();
    // The check happens before the run starts, so no MP3 is written and SaveBusy stays false.
    EXPECT_EQ(ui.messageTexts(),
              QStringList({"Folder does not exist. Please select another folder."}));
    EXPECT_FALSE(FileExists(env.path("docs/a.mp3")));
    EXPECT_FALSE(form->SaveBusy);
}

TEST_F(ExportWindow, EmptyListEndsAtOnce) {
    click();
    // No box at all is shown, not even "Done.".
    EXPECT_TRUE(ui.shown.isEmpty());
    EXPECT_FALSE(form->SaveBusy);
}

TEST_F(ExportWindow, SecondClickDuringARunIsIgnoredAndAddedFilesWait) {
    add("docs/one.txt", kShortText);
    add("docs/two.txt", kShortText);
    atFirstProgress([&] {
        EXPECT_TRUE(form->SaveBusy);
        EXPECT_EQ(form->mousePointer(), PointerHourglass);
        // This click comes during the run, so it returns at once and starts nothing. The file
        // listed after it is not exported by this run.
        click();
        add("docs/late.txt", kShortText);
    });
    click();
    EXPECT_EQ(ui.messageTexts(), QStringList({"Done."}));
    EXPECT_TRUE(FileExists(env.path("docs/one.mp3")));
    EXPECT_TRUE(FileExists(env.path("docs/two.mp3")));
    EXPECT_FALSE(FileExists(env.path("docs/late.mp3")));
}

TEST_F(ExportWindow, CancelLeavesNoPartialFile) {
    add("docs/first.txt",
        lines(200, "A longer text that takes a while to speak and encode.").toUtf8());
    add("docs/second.txt", kShortText);
    atFirstProgress([&] {
        auto* cancel = form->findChild<QPushButton*>("CancelButton");
        ASSERT_NE(cancel, nullptr);
        cancel->click();
    });
    click();
    ASSERT_FALSE(ui.messageTexts().isEmpty());
    EXPECT_TRUE(ui.messageTexts()[0].startsWith("Cancelled."));
    // Neither the unfinished first MP3 nor the unstarted second one is left, and no hidden partial
    // file remains either.
    EXPECT_EQ(QDir(env.path("docs")).entryList({"*.mp3", ".*"}, QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_TRUE(tempLeftovers().isEmpty());
    EXPECT_FALSE(form->SaveBusy);
}

TEST_F(ExportWindow, MissingEncoderMeansNoRun) {
    env.settings().write(keys::Encoder, "lame-not-installed");
    add("docs/a.txt", kShortText);
    click();
    ASSERT_EQ(ui.messageTexts().size(), 1);
    // The message names the configured encoder and the install command, and no run starts.
    EXPECT_TRUE(ui.messageTexts()[0].contains("\"lame-not-installed\" was not found"));
    EXPECT_TRUE(ui.messageTexts()[0].contains("sudo apt-get install lame"));
    EXPECT_FALSE(FileExists(env.path("docs/a.mp3")));
    EXPECT_FALSE(form->SaveBusy);
    EXPECT_EQ(form->mousePointer(), PointerDefault);
}

TEST_F(ExportWindow, UnwritableFolderAndDeletedSourceAreNamedAtTheEnd) {
    const QString out = env.makeFolder("out");
    const QString blocker = env.writeFile("blocker", "a regular file");
    add("docs/one.txt", kShortText);
    const QString two = add("docs/two.txt", kShortText);
    const QString three = add("docs/three.txt", kShortText);
    useFolder(out);
    atFirstProgress([&] {
        // The folder text is read again for every file: the next files go under a file.
        form->Text3->setText(blocker + "/sub");
        QFile::remove(three);
    });
    click();
    ASSERT_EQ(ui.messageTexts().size(), 1);
    // The closing box is "Done.", a blank line, then one line per failed file separated by "\r".
    // Here two could not be written under a regular file, and three had been deleted. One was
    // saved before the change.
    EXPECT_EQ(ui.messageTexts()[0], "Done.\r\r" + two + ": Path not found: " + blocker + "/sub/\r" +
                                        three + ": File not found");
    EXPECT_TRUE(FileExists(out + "/one.mp3"));
}

TEST_F(ExportWindow, ListedMp3IsNeverWrittenOver) {
    const QString source = add("docs/x.mp3", kShortText);
    click();
    ASSERT_EQ(ui.messageTexts().size(), 1);
    // Nothing was saved: the closing box says so instead of "Done.".
    EXPECT_TRUE(
        ui.messageTexts()[0].startsWith("No MP3 file was saved.\r\r" + source + ": not saved"));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), kShortText);
}

TEST_F(ExportWindow, ClosingTheWindowMidRunEndsItQuietlyAndLeavesNoPartialFile) {
    form->show();
    add("docs/first.txt",
        lines(200, "A longer text that takes a while to speak and encode.").toUtf8());
    atFirstProgress([&] { form->close(); });
    click();
    EXPECT_TRUE(ui.messageTexts().isEmpty()); // no "Cancelled." box while the program ends
    EXPECT_EQ(QDir(env.path("docs")).entryList({"*.mp3", ".*"}, QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_TRUE(tempLeftovers().isEmpty());
    EXPECT_FALSE(form->SaveBusy);
}

// A log-out (TERM) or a closed terminal (HUP) during an export closes the window as its close
// box does: the run stops, and its folder in the temporary folder is removed.
struct ExportWindowSignal : ExportWindow, ::testing::WithParamInterface<int> {};

TEST_P(ExportWindowSignal, MidRunEndsItAndRemovesItsRunFolder) {
    form->show();
    // raise sends the signal to this test process itself. The window must have installed its
    // handling first, or the signal would end the test.
    form->closeOnStopSignals();
    add("docs/first.txt",
        lines(200, "A longer text that takes a while to speak and encode.").toUtf8());
    QStringList during;
    atFirstProgress([&] {
        during = tempLeftovers();
        ::raise(GetParam());
    });
    click();
    EXPECT_TRUE(form->isClosing());
    // While the run works, exactly one "lumivox-export-" folder exists, and it must be gone
    // afterwards.
    EXPECT_EQ(during.filter("lumivox-export-").size(), 1) << during.join(' ').toStdString();
    EXPECT_TRUE(tempLeftovers().isEmpty()) << tempLeftovers().join(' ').toStdString();
    EXPECT_EQ(QDir(env.path("docs")).entryList({"*.mp3", ".*"}, QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_FALSE(form->SaveBusy);
}

// The test runs twice, once for SIGTERM and once for SIGHUP.
INSTANTIATE_TEST_SUITE_P(TermAndHup, ExportWindowSignal, ::testing::Values(SIGTERM, SIGHUP));
