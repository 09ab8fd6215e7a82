/*
 * Drives the main window Form1 through test::WindowFixture. Rows are added to its file list,
 * pressed, imported from a folder or exported. The results are read from the text box Text2, the
 * scripted message texts and the MP3 files written. A press loads a document's text into the box;
 * a bad file leaves the box empty and adds one message naming the file and its reason. The export
 * test compares the MP3 durations of an EPUB and a PDF with those of plain-text copies of their
 * extracted text.
 */
#include "base/PathHelpers.h"
#include "documents/Document.h"
#include "support/AudioTools.h"
#include "support/DocumentFixtures.h"
#include "support/ExportWait.h"
#include "support/WindowFixture.h"
#include "support/WindowWaits.h"
#include "window/FileListItems.h"
#include "window/Form1.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>

using namespace lumivox;
using namespace lumivox::fixtures;

namespace {

const QList<Section> kBook{
    {QStringLiteral("The Harbour"),
     {QStringLiteral("Ships came in at dawn, heavy with fish and salt."),
      QStringLiteral("Gulls followed them home across the grey water.")}},
    {QStringLiteral("The Lighthouse"),
     {QStringLiteral("Its lamp turned all night, and the keeper counted the turns.")}},
};

struct DocumentWindow : test::WindowFixture {
    // Each test gets its own application folder, set before start so the window uses it.
    void SetUp() override {
        SetApplicationFolder(env.makeFolder("app"));
        ASSERT_TRUE(start());
        form->show();
    }
    void TearDown() override {
        // The form is destroyed before the application folder is cleared.
        form.reset();
        SetApplicationFolder(QString());
    }
    QTreeWidget* list() { return form->ListView1; }
    // A press on the row; the text is read once the press is over.
    void pressRow(int row) {
        // Emits the signal directly instead of simulating a mouse press, then waits for the
        // window's queued work so the text has been read.
        emit list()->itemPressed(list()->topLevelItem(row), 0);
        test::WaitForWindowWork(*form);
    }
    QString text2() { return form->Text2->toPlainText(); }
};

} // namespace

TEST_F(DocumentWindow, ClickedDocumentShowsItsTextAndADamagedOneItsReason) {
    const QString epub = env.path("book.epub");
    WriteEpub(epub, kBook);
    const QString broken = env.writeFile("broken.epub", "not a zip at all");
    AppendPaths(list(), {epub, broken});
    // Set beforehand to show that pressing a row puts the button back to "Start Reading".
    form->PushButton2->setText("Pause");

    pressRow(0);
    EXPECT_EQ(text2(), documents::ExtractDocument(epub).document.text);
    EXPECT_TRUE(text2().startsWith("The Harbour\nShips came in at dawn"));
    EXPECT_EQ(form->PushButton2->text(), "Start Reading");
    EXPECT_TRUE(ui.messageTexts().isEmpty());

    // One message with the one reason; the box is left empty.
    pressRow(1);
    EXPECT_EQ(text2(), "");
    // The message names the file, not its full path. Messages pile up across presses, so the next
    // check lists both.
    EXPECT_EQ(ui.messageTexts(),
              QStringList({"broken.epub: the EPUB is damaged: it is not a zip file"}));

    // A binary file named as text (a UTF-32 mark, then bytes of every value) is refused with
    // one message, never shown as characters.
    QByteArray bytes("\xFF\xFE\0\0", 4);
    for (int i = 0; i < 4096; ++i)
        bytes.append(char((i * 7919 + i / 3) & 0xFF));
    AppendPaths(list(), {env.writeFile("wide.txt", bytes)});
    pressRow(2);
    EXPECT_EQ(text2(), "");
    EXPECT_EQ(ui.messageTexts(),
              QStringList({"broken.epub: the EPUB is damaged: it is not a zip file",
                           "wide.txt: holds binary data, not text"}));
}

TEST_F(DocumentWindow, FolderImportFindsDocumentsByTheAskedExtension) {
    env.makeFolder("shelf/inner");
    WriteEpub(env.path("shelf/inner/book.epub"), kBook);
    env.writeFile("shelf/notes.txt", "plain");
    // Scripted answers to the folder import's two prompts, in order: the extension to look for,
    // then the folder.
    ui.answerInput(QStringLiteral("epub"));
    ui.answerFolder(env.path("shelf"));
    form->PushButton1->click();
    test::WaitForWindowWork(*form);
    // Only the EPUB in the subfolder is listed; notes.txt does not match the asked extension.
    EXPECT_EQ(ListPaths(list()), QStringList({env.path("shelf/inner/book.epub")}));
}

TEST_F(DocumentWindow, ExportedEpubAndPdfLastAsLongAsTheirTextExportedAsTxt) {
    form->Slider1->setValue(100);
    form->Slider2->setValue(0);
    form->Option2->setChecked(true); // each MP3 beside its source
    const QString epub = env.path("docs/book.epub");
    env.makeFolder("docs");
    WriteEpub(epub, kBook);
    const QString pdf = env.path("docs/printed.pdf");
    WritePdf(pdf, {{QStringLiteral("A printed page speaks as well as any book,"),
                    QStringLiteral("once its words are taken from the page.")},
                   {QStringLiteral("The second page ends the short story here.")}});
    // The same texts as plain text files.
    const QString epubText = env.writeFile("docs/book-text.txt",
                                           documents::ExtractDocument(epub).document.text.toUtf8());
    const QString pdfText = env.writeFile("docs/printed-text.txt",
                                          documents::ExtractDocument(pdf).document.text.toUtf8());
    // A PDF cut off in the middle of an object, so it fails while the other files export.
    const QString broken = env.writeFile("docs/locked.pdf", "%PDF-1.4\n1 0 obj\n<< /Ty");
    AppendPaths(list(), {epub, epubText, pdf, broken, pdfText});

    // PushButton8 starts the export, and waitForExport blocks until it finishes.
    form->PushButton8->click();
    test::waitForExport(*form);
    const QStringList messages = ui.messageTexts();
    ASSERT_EQ(messages.size(), 1);
    // The batch goes on past the damaged file, which is named with its reason at the end.
    EXPECT_TRUE(messages[0].startsWith("Done.\r\r" + broken + ": the PDF is damaged:"))
        << messages[0].toStdString();
    // Each document is paired with its plain-text copy, and the copy's MP3 length is the
    // reference.
    for (const auto& [document, text] : {std::pair{QString("book"), QString("book-text")},
                                         std::pair{QString("printed"), QString("printed-text")}}) {
        const QString documentMp3 = env.path("docs/" + document + ".mp3");
        const QString textMp3 = env.path("docs/" + text + ".mp3");
        ASSERT_TRUE(FileExists(documentMp3)) << document.toStdString();
        ASSERT_TRUE(FileExists(textMp3)) << text.toStdString();
        const double expected = test::ProbedDuration(textMp3);
        // Over 2 seconds, so two empty or near-empty files cannot pass by matching each other.
        EXPECT_GT(expected, 2.0);
        // The durations must agree within 2% of the reference.
        EXPECT_NEAR(test::ProbedDuration(documentMp3), expected, expected * 0.02)
            << document.toStdString();
    }
    EXPECT_FALSE(FileExists(env.path("docs/locked.mp3")));
}
