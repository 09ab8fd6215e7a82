// The window's audiobook choices: the file list's context menu saves all listed files as one
// book and chooses the synchronised text; no control of the window moves for them. The format
// choice beside the save options is stored and makes files of its kind.
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "support/AudioTools.h"
#include "support/ExportWait.h"
#include "support/ExportWindowFixture.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"
#include "window/Form1.h"
#include "window/Form1Export.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>

using namespace lumivox;

namespace {

struct AudiobookWindow : test::ExportWindowFixture {
    void SetUp() override {
        ExportWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        form->Option2->setChecked(true);
    }
    void add(const QString& relative, const QByteArray& text) {
        auto* item = new QTreeWidgetItem(form->ListView1);
        item->setText(0, env.writeFile(relative, text));
    }
    QAction* action(const char* name) {
        auto* a = form->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
};

QJsonArray chaptersOf(const QString& mp3) {
    const test::ToolRun r =
        test::RunTool("ffprobe", {"-v", "error", "-show_chapters", "-of", "json", mp3});
    return QJsonDocument::fromJson(r.out).object()["chapters"].toArray();
}

} // namespace

TEST_F(AudiobookWindow, ContextMenuSavesAllAsOneBookWithTheChosenSubtitles) {
    // The menu belongs to the list and holds the actions.
    EXPECT_EQ(form->ListView1->contextMenuPolicy(), Qt::CustomContextMenu);
    ASSERT_NE(controller->listMenu(), nullptr);
    EXPECT_TRUE(controller->listMenu()->actions().contains(action("SaveAudiobookAction")));
    EXPECT_EQ(action("SaveAudiobookAction")->text(), "Save all as one audiobook...");
    EXPECT_TRUE(action("SubtitlesNoneAction")->isChecked());

    action("SubtitlesSrtAction")->trigger();
    EXPECT_EQ(env.settings().read("Subtitles", ""), "srt");
    EXPECT_TRUE(action("SubtitlesSrtAction")->isChecked());

    add("in/first.txt", "The first part of the story.");
    add("in/second.txt", "The second part. It ends the story.");
    const QString book = env.makeFolder("out") + "/Story";
    ui.answerSave(book); // no extension given: ".mp3" is added
    action("SaveAudiobookAction")->trigger();
    test::waitForExport(*controller);
    EXPECT_EQ(ui.messageTexts(), QStringList({"Done."}));
    EXPECT_EQ(ui.lastTitle, "Save all as one audiobook");
    ASSERT_TRUE(FileExists(book + ".mp3"));
    const QJsonArray chapters = chaptersOf(book + ".mp3");
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[1].toObject()["tags"].toObject()["title"].toString(), "second");
    EXPECT_TRUE(FileExists(book + ".srt"));
    // Only the book: no MP3 beside the sources.
    EXPECT_EQ(QDir(env.path("in")).entryList({"*.mp3"}, QDir::Files), QStringList());
    EXPECT_FALSE(form->SaveBusy);

    // "Save Audio As MP3" makes the sidecar beside each MP3 too.
    form->ListView1->clear();
    add("in/third.txt", "A third text.");
    form->PushButton8->click();
    test::waitForExport(*controller);
    EXPECT_TRUE(FileExists(env.path("in/third.mp3")));
    EXPECT_TRUE(FileExists(env.path("in/third.srt")));
}

TEST_F(AudiobookWindow, CancelledDialogOrEmptyListDoesNothing) {
    action("SaveAudiobookAction")->trigger(); // empty list: no dialog
    EXPECT_TRUE(ui.shown.isEmpty());
    add("in/a.txt", "Some text.");
    action("SaveAudiobookAction")->trigger(); // the dialog is cancelled
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].kind, "saveFile");
    EXPECT_TRUE(ui.messageTexts().isEmpty());
    EXPECT_EQ(QDir(env.path("in")).entryList(QDir::Files), QStringList({"a.txt"}));
}

// Choosing the format (found by its object name) stores it at once under "AudioFormat"; the
// export and the book then make files of that kind, and a window started later shows it.
TEST_F(AudiobookWindow, FormatChoiceIsStoredAndMakesThatKindOfFile) {
    auto* format = form->findChild<QComboBox*>("Combo2");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->accessibleName(), "Audio format");
    EXPECT_FALSE(format->accessibleDescription().isEmpty());
    EXPECT_EQ(format->currentText(), "MP3"); // the default, not stored until chosen
    EXPECT_EQ(env.settings().read("AudioFormat", "unset"), "unset");

    const struct {
        const char* choice;
        const char* extension;
        const char* codec;
    } rows[] = {{"Opus", "opus", "opus"}, {"M4B", "m4b", "aac"}, {"MP3", "mp3", "mp3"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.choice);
        format->setCurrentText(row.choice);
        EXPECT_EQ(env.settings().read("AudioFormat", ""), row.choice);
        form->ListView1->clear();
        add(QStringLiteral("in/%1.txt").arg(row.extension), "A short text. It has two sentences.");
        form->PushButton8->click();
        test::waitForExport(*controller);
        EXPECT_EQ(ui.messageTexts().value(ui.messageTexts().size() - 1), "Done.");
        const QString made = env.path(QStringLiteral("in/%1.%1").arg(row.extension));
        ASSERT_TRUE(FileExists(made));
        const test::ToolRun probe =
            test::RunTool("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                                      "stream=codec_name", "-of", "csv=p=0", made});
        EXPECT_EQ(probe.out.trimmed(), row.codec);
    }
    // Only the files of the chosen kinds were made.
    EXPECT_EQ(QDir(env.path("in")).entryList({"*.mp3", "*.m4b", "*.opus"}, QDir::Files),
              QStringList({"m4b.m4b", "mp3.mp3", "opus.opus"}));

    // The book follows the choice: its name takes the format's extension.
    format->setCurrentText("Opus");
    const QString book = env.makeFolder("out") + "/Story.mp3";
    ui.answerSave(book);
    action("SaveAudiobookAction")->trigger();
    test::waitForExport(*controller);
    EXPECT_TRUE(FileExists(env.path("out/Story.opus")));
    EXPECT_FALSE(FileExists(book));

    // A window started later shows the stored choice.
    form.reset();
    form = std::make_unique<Form1>(ui, env.settings());
    ASSERT_TRUE(form->Form_Load());
    EXPECT_EQ(form->findChild<QComboBox*>("Combo2")->currentText(), "Opus");
}
