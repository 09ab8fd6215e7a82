/*
 * Runs the lumivox program as a child process in its --text, --read-file and --export modes, then
 * checks exit statuses, both output streams and which MP3 files appear. The expected book text
 * comes from ExtractDocument in this process, so the program's output is compared with the
 * library's own extraction. Two tests share a PDF under 2 MB on disk that is built to need far
 * more memory to read. One checks that an export refuses it and goes on to the next file. The
 * other checks that a terminate request ends the program quickly.
 */
#include "documents/Document.h"
#include "support/DocumentFixtures.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>

using namespace lumivox;
using namespace lumivox::fixtures;

namespace {

const QList<Section> kBook{
    {QStringLiteral("The Harbour"), {QStringLiteral("Ships came in at dawn.")}},
    {QStringLiteral("The Lighthouse"), {QStringLiteral("Its lamp turned all night.")}},
};

QByteArray jpeg() {
    QByteArray bytes("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
    // The fixed seed 11 makes the 4,000 bytes after the header the same on every run.
    QRandomGenerator random(11);
    for (int i = 0; i < 4000; ++i)
        bytes.append(char(random.bounded(256)));
    return bytes;
}

// A PDF of 1.5 MB whose one page holds a string of 1.5 GB: reading it needs more memory than
// a reader may have.
void writeMemoryHungryPdf(const QString& path) {
    WriteRawPdf(path, {{DeflatedRepeat("BT /F1 12 Tf 72 700 Td (", 'a', 1536, ") Tj ET"),
                        QByteArray(), QByteArrayLiteral("0 0 612 792"), true}});
}

} // namespace

TEST(DocumentText, TextModeWritesWhatWouldBeSpokenFileByFile) {
    test::TestEnv env;
    const QString epub = env.path("book.epub");
    WriteEpub(epub, kBook);
    const QString note = env.writeFile("note.txt", "A plain note.");
    // Read in-process, so the expectation follows whatever the extractor produces for this book.
    const QString book = documents::ExtractDocument(epub).document.text;

    test::ProgramResult r = test::RunLumivox(env, {"--text", epub});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(QString::fromUtf8(r.out), book); // exactly the text, nothing around it
    EXPECT_TRUE(book.startsWith("The Harbour\nShips came in at dawn."));

    const QString missing = env.path("missing.epub");
    // With several files, each readable one gets a "==> path <==" header and the texts are
    // separated by a blank line. The missing file only adds an error line and sets the status to
    // 1, without stopping the others.
    r = test::RunLumivox(env, {"--text", epub, missing, note});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(QString::fromUtf8(r.out),
              "==> " + epub + " <==\n" + book + "\n==> " + note + " <==\nA plain note.\n");
    EXPECT_EQ(QString::fromUtf8(r.err), "lumivox: cannot read " + missing + ": File not found\n");

    // Usage errors exit with 2, which sets them apart from the 1 of a file that cannot be read.
    r = test::RunLumivox(env, {"--text"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "lumivox: --text needs a file (see --help)\n");
    r = test::RunLumivox(env, {"--text", note, "--rate", "3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "lumivox: --rate goes with --read-text, --read-file or --export (see --help)\n");
    r = test::RunLumivox(env, {"--help"});
    EXPECT_TRUE(r.out.contains("--text FILE")) << r.out.constData();
}

TEST(DocumentText, BinaryDataIsRefusedByEveryModeWithOneReason) {
    test::TestEnv env;
    env.makeFolder("in");
    // The file has no extension, so the refusal rests on its contents, not its name.
    const QString photo = env.writeFile("in/photo", jpeg());
    const QString after = env.writeFile("in/after.txt", "The batch goes on.");

    test::ProgramResult r = test::RunLumivox(env, {"--text", photo});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(QString::fromUtf8(r.err),
              "lumivox: cannot read " + photo + ": holds binary data, not text\n");

    r = test::RunLumivox(env, {"--read-file", photo, "--wav", env.path("photo.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(QString::fromUtf8(r.err),
              "lumivox: cannot read " + photo + ": holds binary data, not text\n");
    // The refusal comes before any WAV is created.
    EXPECT_FALSE(QFile::exists(env.path("photo.wav")));

    // In an export the refused file becomes one tab-separated "not saved" line and the batch goes
    // on: after.txt is saved beside its source as after.mp3.
    r = test::RunLumivox(env, {"--export", photo, after, "--beside-source", "--rate", "5"});
    EXPECT_EQ(r.status, 1);
    const QString err = QString::fromUtf8(r.err);
    EXPECT_TRUE(err.contains("not saved\t" + photo + "\tholds binary data, not text\n"))
        << err.toStdString();
    EXPECT_EQ(err.count("not saved"), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("saved\t" + env.path("in/after.mp3") + "\n")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(env.path("in/photo.mp3")));
}

TEST(DocumentText, APdfNeedingTooMuchMemoryFailsInSecondsAndTheBatchGoesOn) {
    test::TestEnv env;
    env.makeFolder("in");
    const QString hog = env.path("in/hog.pdf");
    writeMemoryHungryPdf(hog);
    EXPECT_LT(QFileInfo(hog).size(), 2 * 1024 * 1024);
    const QString next = env.writeFile("in/next.txt", "The next file is saved.");

    QElapsedTimer clock;
    clock.start();
    const test::ProgramResult r =
        test::RunLumivox(env, {"--export", hog, next, "--beside-source", "--rate", "5"});
    // The bound is generous; what matters is that the refusal does not wait for memory to run out.
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(r.status, 1);
    const QString err = QString::fromUtf8(r.err);
    EXPECT_TRUE(
        err.contains("not saved\t" + hog + "\tthe PDF needs more memory than 1 GB to read\n"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("saved\t" + env.path("in/next.mp3") + "\n")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(env.path("in/hog.mp3")));
}

TEST(DocumentText, TermEndsAnExportAtOnceWhileADocumentIsRead) {
    test::TestEnv env;
    env.makeFolder("in");
    const QString hog = env.path("in/hog.pdf");
    writeMemoryHungryPdf(hog);
    QProcess program;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), env.path(QStringLiteral("config")));
    e.insert(QStringLiteral("TEMP"), env.tempFolder());
    program.setProcessEnvironment(e);
    // Started directly instead of through RunLumivox so it can be terminated while running; its
    // config and temp folders point into the test folder.
    program.start(test::BuildFolder() + QStringLiteral("/lumivox"),
                  {"--export", hog, "--beside-source"});
    ASSERT_TRUE(program.waitForStarted());
    QThread::msleep(700); // the extraction's child is at work
    QElapsedTimer clock;
    clock.start();
    // QProcess::terminate sends SIGTERM on Unix-like systems.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_NE(program.exitCode(), 0);
    // No partial MP3 may be left beside the source.
    EXPECT_FALSE(QFile::exists(env.path("in/hog.mp3")));
}
