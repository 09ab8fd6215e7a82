// Files that are no regular text files, files too large for the text box, and the entry points
// that must refuse them (the base readers and the command line) without ever blocking.
#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/FileSystem.h"
#include "base/InputFile.h"
#include "base/SettingsStore.h"
#include "support/ProgramRun.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumivox;

namespace {

// One path the readers must refuse: name only labels a failing expectation, and reason is the text
// each refusal must put after the path, separated by one space.
struct NonRegular {
    const char* name;
    QString path;
    QString reason;
};

// A folder, a named pipe, a socket, two devices, and links the user might give to them.
QList<NonRegular> nonRegularPaths(const test::TestEnv& env) {
    // The folder is made first because it is both a case by itself and the target of one of the
    // links below.
    const QString folder = env.makeFolder("a folder");
    const QString fifo = env.path("pipe.txt");
    // Opening a pipe for reading waits until some writer opens it, so a reader that opened this
    // path without checking it first would hang the test instead of failing it.
    EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString socketPath = env.path("socket.txt");
    // The socket is bound only to leave a socket file at socketPath; closing the descriptor
    // afterwards does not remove that file.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socketPath);
    // At most sizeof sun_path - 1 bytes are copied, so the zeroed address keeps a terminating zero
    // whatever the length of the path.
    std::memcpy(address.sun_path, native.constData(),
                std::min<size_t>(size_t(native.size()), sizeof address.sun_path - 1));
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    // The links carry .txt names yet must be refused for what they point to, a pipe or a folder,
    // while the refusal still names the link's own path.
    EXPECT_TRUE(QFile::link(fifo, env.path("link to pipe.txt")));
    EXPECT_TRUE(QFile::link(folder, env.path("link to folder.txt")));
    const QString notRegular = QStringLiteral("is not a regular file");
    const QString isFolder = QStringLiteral("is a folder");
    return {
        {"folder", folder, isFolder},
        {"named pipe", fifo, notRegular},
        {"socket", socketPath, notRegular},
        {"/dev/zero", QStringLiteral("/dev/zero"), notRegular},
        {"/dev/null", QStringLiteral("/dev/null"), notRegular},
        {"link to a pipe", env.path("link to pipe.txt"), notRegular},
        {"link to a folder", env.path("link to folder.txt"), isFolder},
    };
}

// The base readers, each handed the path; each must refuse with the reason.
struct Reader {
    const char* name;
    std::function<QString(const QString& path)> refusal; // the description of what was raised
};

// Turns a thrown Failure into its description and returns a fixed marker when body returns
// normally, so a reader that accepts a path produces a mismatch instead of a pass; any other
// exception type escapes to the test framework.
QString raised(const std::function<void()>& body) {
    try {
        body();
    } catch (const Failure& f) {
        return f.description();
    }
    return QStringLiteral("<nothing raised>");
}

// Outcome of one program run: status stays -1 unless the helper sets it, err is the error output
// as text, and finished is false when the run hit the helper's time-out.
struct ProgramRun {
    int status = -1;
    QString err;
    bool finished = false;
};

ProgramRun runProgram(const test::TestEnv& env, const QStringList& args) {
    const test::ProgramResult r = test::RunLumivox(env, args);
    // The error output is decoded as UTF-8 so it can be compared with paths held as QString; a run
    // counts as finished unless its error output starts with the time-out line.
    return {r.status, QString::fromUtf8(r.err), !r.err.startsWith("timed out\n")};
}

} // namespace

// Seven paths are crossed with five readers, so thirty-five refusals are checked, each of the form
// "<path> <reason>".
TEST(NonRegularInputs, EveryReaderRefusesWithTheReasonAndNeverBlocks) {
    test::TestEnv env;
    test::ScriptedInteraction ui;
    const QString copy = env.path("copy.txt");
    // The InputFileProblem entry builds "<path> <reason>" itself, so all five entries are compared
    // against the same expected string; the other entries turn a thrown Failure into its
    // description.
    const Reader readers[] = {
        {"InputFileProblem", [](const QString& p) { return p + u' ' + InputFileProblem(p); }},
        {"ReadFileText", [](const QString& p) { return raised([&] { ReadFileText(p); }); }},
        {"TextReader", [](const QString& p) { return raised([&] { fs::TextReader::open(p); }); }},
        {"copyFile", [&](const QString& p) { return raised([&] { fs::copyFile(p, copy); }); }},
        {"ReadFileToStringFSO",
         [&](const QString& p) {
             // Messages from earlier cases are cleared so that value(0) is the report from this
             // call.
             ui.shown.clear();
             const QStringList pieces = ReadFileToStringFSO(ui, p);
             // This reader reports through ui instead of throwing, and for a refused path it still
             // returns one empty piece.
             EXPECT_EQ(pieces, QStringList{QString()});
             // The refusal is the first report, at the statement that gets the file.
             return ui.messageTexts().value(0).section(QStringLiteral("\r\n"), 0, 0);
         }},
    };
    // Each failure is tagged with both the case and the reader, since a single reader may fail on
    // only one kind of path.
    for (const NonRegular& c : nonRegularPaths(env))
        for (const Reader& r : readers)
            EXPECT_EQ(r.refusal(c.path), c.path + u' ' + c.reason) << c.name << ", " << r.name;
    // No refused source may leave even an empty destination behind for copyFile.
    EXPECT_FALSE(QFile::exists(copy));
    // A regular file behind a link is read like the file itself.
    const QString file = env.writeFile("real.txt", "Real text.");
    ASSERT_TRUE(QFile::link(file, env.path("link to real.txt")));
    // An empty string means the path has no problem; the link is checked as the file it points to.
    EXPECT_EQ(InputFileProblem(env.path("link to real.txt")), QString());
    EXPECT_EQ(ReadFileText(env.path("link to real.txt")), "Real text.");
    // A missing file yields a reason without the path in front, unlike the refused paths above.
    EXPECT_EQ(InputFileProblem(env.path("missing.txt")), "File not found");
}

// Both command-line modes must end on their own, never by the time-out, and exit with status 1 for
// every refused path.
TEST(NonRegularInputs, CommandLineModesExitWithOneLine) {
    test::TestEnv env;
    const QString out = env.makeFolder("out");
    for (const NonRegular& c : nonRegularPaths(env)) {
        const ProgramRun read = runProgram(env, {"--read-file", c.path, "--wav", out + "/r.wav"});
        EXPECT_TRUE(read.finished) << c.name;
        EXPECT_EQ(read.status, 1) << c.name;
        // The read mode writes exactly one line, prefixed with the program's name, and nothing
        // more.
        EXPECT_EQ(read.err, "lumivox: " + c.path + u' ' + c.reason + u'\n') << c.name;
        EXPECT_FALSE(QFile::exists(out + "/r.wav")) << c.name;

        const ProgramRun exported = runProgram(env, {"--export", c.path, "--out", out});
        EXPECT_TRUE(exported.finished) << c.name;
        EXPECT_EQ(exported.status, 1) << c.name;
        // The export mode reports a tab-separated "not saved" line; counting the reason makes sure
        // the refusal is reported once and not again by a later step.
        EXPECT_TRUE(exported.err.contains("not saved\t" + c.path + "\t" + c.reason + "\n"))
            << c.name << ": " << exported.err.toStdString();
        EXPECT_EQ(exported.err.count(c.reason), 1) << c.name;
    }
    // The --wav target lies inside out, so an empty folder shows that neither mode wrote any
    // output for any case.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

TEST(SizeLimits, TheTextBoxReadersRefuseAFileBeyondTheLimitAndStreamingReadersTakeIt) {
    test::TestEnv env;
    test::ScriptedInteraction ui;
    // Generated here, sparse: the limit plus one byte, and exactly the limit.
    const QString large = env.path("large.txt");
    const QString atLimit = env.path("at-limit.txt");
    // large is one byte over the limit and atLimit is exactly at it, to test both sides of the
    // bound.
    for (const auto& [path, size] :
         {std::pair{large, kTextBoxLimitBytes + 1}, std::pair{atLimit, kTextBoxLimitBytes}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The resize gives the file its full size without writing the bytes; the write at offset 0
        // then replaces only the first 25 bytes, and the rest stays zero bytes.
        ASSERT_TRUE(f.resize(size));
        f.seek(0);
        f.write("Some words at the start. ");
    }
    // The reason is checked only for the parts the user needs: the limit and the export advice.
    const QString refusal = large + u' ' + TextBoxTooLargeReason();
    EXPECT_TRUE(refusal.contains("larger than 64 MB"));
    EXPECT_TRUE(refusal.contains("export it"));
    const struct {
        const char* name;
        std::function<QString()> read;
    } cases[] = {
        {"ReadFileText", [&] { return raised([&] { ReadFileText(large); }); }},
        {"ReadFileToStringFSO",
         [&] {
             const QStringList pieces = ReadFileToStringFSO(ui, large);
             EXPECT_EQ(pieces, QStringList{QString()});
             return ui.messageTexts().value(0).section(QStringLiteral("\r\n"), 0, 0);
         }},
        {"readAll bound",
         [&] {
             // A readAll given its own reason refuses with "<path> too big" rather than
             // TextBoxTooLargeReason, hence the separate expectation below.
             return raised([&] { InputFile::open(large).readAll(kTextBoxLimitBytes, "too big"); });
         }},
    };
    for (const auto& c : cases) {
        const QString got = c.read();
        if (QLatin1String(c.name) == QLatin1String("readAll bound"))
            EXPECT_EQ(got, large + " too big") << c.name;
        else
            EXPECT_EQ(got, refusal) << c.name;
    }
    // Exactly the limit is taken.
    EXPECT_EQ(InputFile::open(atLimit).readAll(kTextBoxLimitBytes, "too big").size(),
              kTextBoxLimitBytes);
    // The streaming reader takes any size, piece by piece.
    auto reader = fs::TextReader::open(large);
    // 25 characters are exactly the prefix written above.
    EXPECT_EQ(reader->read(25), "Some words at the start. ");
    // After the prefix come only zero bytes with no line break, so readLine stops at its
    // 1000-character bound and leaves the rest of the line for later calls.
    EXPECT_EQ(reader->readLine(1000).size(), 1000); // one long line comes in parts
}

TEST(SizeLimits, TheStreamingReaderGivesTheWholeTextAcrossBlocks) {
    test::TestEnv env;
    // Multi-byte characters fall on every block boundary; lines end in CR LF, split too.
    QString line = QString::fromUtf8("Zeile mit Umlauten äöü und Zeichen € — ");
    QString text;
    // A whole numbered line is appended on each pass until the text holds at least 300000
    // characters, so the text always ends with CR LF.
    for (int i = 0; text.size() < 300000; ++i)
        text += line + QString::number(i) + QStringLiteral("\r\n");
    const QString path = env.writeFile("long.txt", text.toUtf8());
    auto reader = fs::TextReader::open(path);
    // The encoding is found from the content alone, since toUtf8 writes no byte-order mark.
    EXPECT_EQ(reader->encoding().name, "UTF-8");
    QString back;
    while (!reader->atEndOfStream())
        back += reader->read(4093);
    EXPECT_EQ(back, text);
    auto lines = fs::TextReader::open(path);
    QStringList got;
    while (!lines->atEndOfStream())
        got += lines->readLine();
    // Splitting at CR LF leaves an empty string after the final break, which readLine never
    // returns, so it is dropped.
    QStringList expected = text.split(QStringLiteral("\r\n"));
    expected.removeLast();
    EXPECT_EQ(got, expected);
}

// The link lies in a folder the deleting user may not write to, and its target belongs to the uid
// in nobody with mode 0644; a failed delete must leave that mode and the link as they were.
TEST(ForcedDelete, NeverChangesPermissionsAndALinksTargetKeepsItsMode) {
    test::TestEnv env;
    // A folder the deleting user may not write to, holding a link to a file the user owns.
    const QString shared = env.makeFolder("shared");
    ::chmod(QFile::encodeName(env.path()).constData(), 0755);
    const QString target = env.writeFile("shared/target.txt", "keep me");
    const QString locked = env.makeFolder("locked");
    const QString link = locked + "/link.txt";
    ASSERT_TRUE(QFile::link(target, link));
    const uid_t nobody = 65534;
    ::chown(QFile::encodeName(target).constData(), nobody, nobody);
    ::chmod(QFile::encodeName(target).constData(), 0644);
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    // The user switch happens in a forked child, so the test process keeps its own rights for the
    // checks and the cleanup.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As another user, the delete fails on the folder's rights; nothing else may change.
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(2);
        // _exit ends the child without running the exit handlers and destructors it shares with
        // the test process.
        DeleteFileSafe(link);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    // A read-only file in a writable folder is removed all the same.
    const QString readOnly = env.writeFile("ro.txt", "x");
    ::chmod(QFile::encodeName(readOnly).constData(), 0444);
    // Removing a file depends on the rights of its folder, so mode 0444 on the file itself must
    // not stop the delete.
    DeleteFileSafe(readOnly);
    EXPECT_FALSE(QFile::exists(readOnly));
}

// One stored value below the range and one above it; each run must succeed, print the notice once
// and still produce its output file.
TEST(StoredChoices, AnUnknownVoiceIsSaidOnceAndTheLocalesVoiceSpeaks) {
    test::TestEnv env;
    const QString out = env.makeFolder("out");
    const QString text = env.writeFile("in/short.txt", "A short text.");
    for (const char* stored : {"-2", "500"}) {
        // The settings file is written directly before each pair of runs, so both modes start from
        // the same stored value.
        env.writeFile("config/Veltrano.ini", QByteArray("[Lumivox]\nCombo1=") + stored + "\n");
        const QString said =
            QStringLiteral("lumivox: The saved voice number %1 is not among the installed "
                           "voices; the voice for your language is used instead.\n")
                .arg(stored);
        const ProgramRun read = runProgram(env, {"--read-file", text, "--wav", out + "/r.wav"});
        EXPECT_EQ(read.status, 0) << stored << read.err.toStdString();
        EXPECT_EQ(read.err, said);
        EXPECT_GT(QFileInfo(out + "/r.wav").size(), 44);

        const ProgramRun exported = runProgram(env, {"--export", text, "--out", out});
        EXPECT_EQ(exported.status, 0) << stored << exported.err.toStdString();
        // The export mode also says the notice only once.
        EXPECT_EQ(exported.err.count("The saved voice number"), 1) << exported.err.toStdString();
        EXPECT_FALSE(exported.err.contains("Class not registered"));
        EXPECT_GT(QFileInfo(out + "/short.mp3").size(), 0);
        // The output is removed so that the next value's size check cannot be met by this run's
        // file.
        QFile::remove(out + "/short.mp3");
    }
}

TEST(StoredChoices, ASettingsFileThatCannotBeWrittenIsReportedOnce) {
    test::TestEnv env;
    // Its folder is a regular file: no user, root included, can write there.
    env.writeFile("blocked", "a file, not a folder");
    // blocked is a regular file, so no folder can ever be made at its path and every write to the
    // store fails.
    SettingsStore settings(env.path("blocked/settings.ini"));
    QStringList reports;
    settings.onWriteFailure([&](const QString& message) { reports.append(message); });
    // Two failed writes yield a single report, and the store then answers writeFailed.
    settings.write("Volume Level", "20");
    settings.write("Speech Rate", "3");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(env.path("blocked/settings.ini")));
    EXPECT_TRUE(reports[0].contains("cannot be written"));
    EXPECT_TRUE(settings.writeFailed());
    // The values still hold for this run.
    EXPECT_EQ(settings.read("Volume Level", "50"), "20");

    // A store with a writable file adds no report to the shared list and does not answer
    // writeFailed.
    SettingsStore fine(env.settingsFile());
    fine.onWriteFailure([&](const QString& message) { reports.append(message); });
    fine.write("Volume Level", "20");
    EXPECT_EQ(reports.size(), 1);
    EXPECT_FALSE(fine.writeFailed());
}
