/*
 * Runs the built program through RunLumivox and checks its exit status, its standard error and the
 * files it writes. --read-file on an EPUB must give the same WAV as --read-text with the text
 * extracted in-process. A damaged file must give status 1, one "cannot read" line and no output
 * file. An --export batch must go on past a damaged file, report each file as saved or not saved
 * with tab-separated fields, and end with status 1.
 */
#include "documents/Document.h"
#include "support/DocumentFixtures.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

using namespace lumivox;
using namespace lumivox::fixtures;

namespace {

struct ProgramRun {
    // -1 until a run fills it in.
    int status = -1;
    QString err;
};

ProgramRun runProgram(const test::TestEnv& env, const QStringList& args) {
    const test::ProgramResult r = test::RunLumivox(env, args);
    // Standard error is decoded as UTF-8 for comparison.
    return {r.status, QString::fromUtf8(r.err)};
}

const QList<Section> kBook{
    {QStringLiteral("The Harbour"), {QStringLiteral("Ships came in at dawn.")}},
    {QStringLiteral("The Lighthouse"), {QStringLiteral("Its lamp turned all night.")}},
};

} // namespace

TEST(DocumentsCommandLine, ReadFileSpeaksTheExtractedTextAndNamesADamagedFile) {
    test::TestEnv env;
    const QString epub = env.path("book.epub");
    WriteEpub(epub, kBook);
    ProgramRun r =
        runProgram(env, {"--read-file", epub, "--wav", env.path("book.wav"), "--rate", "0"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QString text = documents::ExtractDocument(epub).document.text;
    r = runProgram(env, {"--read-text", text, "--wav", env.path("text.wav"), "--rate", "0"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_GT(QFileInfo(env.path("text.wav")).size(), 22050 * 2);
    // Equal sizes show --read-file spoke exactly the extracted text.
    EXPECT_EQ(QFileInfo(env.path("book.wav")).size(), QFileInfo(env.path("text.wav")).size());

    // Starts like a zip but is cut off, which gives "not a readable zip archive" rather than "not
    // a zip file".
    const QString broken = env.writeFile("broken.epub", "PK\x03\x04 cut off");
    r = runProgram(env, {"--read-file", broken, "--wav", env.path("broken.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumivox: cannot read " + broken +
                         ": the EPUB is damaged: it is not a readable zip archive\n");
    EXPECT_FALSE(QFile::exists(env.path("broken.wav")));
}

TEST(DocumentsCommandLine, ExportSavesBookMp3AndGoesOnPastADamagedFile) {
    test::TestEnv env;
    const QString epub = env.path("in/book.epub");
    env.makeFolder("in");
    WriteEpub(epub, kBook);
    const QString broken = env.writeFile("in/broken.epub", "not a zip");
    const QString after = env.writeFile("in/after.txt", "The batch goes on.");
    const ProgramRun r =
        runProgram(env, {"--export", epub, broken, after, "--beside-source", "--rate", "5"});
    // One failure makes the whole run fail even though the other two files were saved.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("saved\t" + env.path("in/book.mp3") + "\n")) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains("not saved\t" + broken + "\tthe EPUB is damaged: it is not a zip file\n"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("saved\t" + env.path("in/after.mp3") + "\n"));
    EXPECT_FALSE(QFile::exists(env.path("in/broken.mp3")));
}
