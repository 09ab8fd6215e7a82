/*
 * Dispatches the command line to a mode: runModes builds Arguments, answers bad arguments,
 * --version and --help itself, and hands the mode to the export, text or speech runner, or returns
 * nothing for Window after collecting its files. RunCommandLine wraps it: an exception escaping
 * any of this becomes one stderr line and status 1 through reportEscapedFailure, and a returned
 * status passes through checkedOutput, so an unwritable standard output turns success into
 * failure. printHelp assembles the help text from a block per mode.
 */
#include "CommandLine.h"
#include "Arguments.h"
#include "SpeechCommandLine.h"
#include "TextCommandLine.h"

#include "ExportCommandLine.h"

#include "base/Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <QFileInfo>
#include <QString>

namespace lumivox {

namespace {
// Shown only for the Window help; a mode's help starts with a shorter usage line.
const char* kUsage = "Usage: lumivox [OPTION]... [FILE]...\n"
                     "Reads text aloud and turns text files into MP3, M4B or Opus files.\n"
                     "Without a mode the window opens, with the FILEs in its list.\n"
                     "Options go before or after the mode, as --opt VALUE or --opt=VALUE;\n"
                     "-- ends the options.\n"
                     "\n"
                     "  -h, --help             show this help (after a mode: that mode's help)\n"
                     "      --version          show the version\n";
// The modes' own lines follow, one block per mode.
const char* kExportUsage =
    "  --export IN.txt [IN2.txt ...] [--out DIR | --beside-source] [--voice K] [--volume V]\n"
    "           [--rate R] [--rules FILE]\n"
    "                         save each text file as an MP3 file, without a window; -\n"
    "                         reads a text from standard input, saved as stdin.mp3\n"
    "      --list FILE        also the files named in FILE, one path a line (- reads them\n"
    "                         from standard input)\n"
    "      --shard K/N        only the K-th of N parts of the files; a file's part follows\n"
    "                         from its path as given, the same on every machine\n"
    "      --skip-existing    leave out a file whose MP3 was made from it as it is now (an\n"
    "                         MP3 of another text with that name: \"not saved\")\n"
    "      --jobs N           share N CPUs between speech, encoder and document-reading\n"
    "                         processes (default: the CPUs this process may use: affinity\n"
    "                         and cgroup quota); eSpeak NG's light speech comes on top of N\n"
    "                         encoders, Festival, Piper and command voices get more speech\n"
    "                         processes than Flite\n"
    "      --format mp3|m4b|opus  the kind of audio file (default: the window's choice, else\n"
    "                         MP3): m4b is AAC in an MP4 audiobook, opus is Ogg Opus; both\n"
    "                         with the chapters, tags and cover of the MP3\n"
    "      --book OUT.mp3     all the files, in order, as one audiobook: a chapter per file\n"
    "                         (its name ends in the format's extension)\n"
    "      --subtitles lrc|srt  a synchronised-text file beside each MP3 (or the book)\n"
    "      --id3 2.3|2.4      the ID3v2 version of the tags (default 2.3, which every\n"
    "                         player reads; track numbers count the whole input)\n"
    "                         One line a file on stderr: \"saved<TAB>MP3\",\n"
    "                         \"not saved<TAB>PATH<TAB>REASON\" or\n"
    "                         \"replaced<TAB>PATH<TAB>MP3<TAB>LATER PATH\"\n";
// Closes every help text, whatever the mode.
const char* kUsageEnd =
    "\n"
    "Exit status: 0 all done, 1 some work failed (a file not saved), 2 bad arguments,\n"
    "3 nothing could run (TEMP/TMPDIR, output folder or encoder unusable), 128+N on signal N.\n"
    "The manual page lumivox(1) lists the files and environment variables read.\n";

// Window gets every block; ListVoices, ReadText and ReadFile get only the speech block; Export and
// Text each get only their own.
void printHelp(Mode mode) {
    if (mode == Mode::Window)
        std::fputs(kUsage, stdout);
    else
        std::fputs("Usage: lumivox MODE [OPTION]...\n\n", stdout);
    if (mode != Mode::Export && mode != Mode::Text)
        std::fputs(kSpeechUsage, stdout);
    if (mode == Mode::Export || mode == Mode::Window)
        std::fputs(kExportUsage, stdout);
    if (mode == Mode::Text || mode == Mode::Window)
        std::fputs(kTextUsage, stdout);
    std::fputs(kUsageEnd, stdout);
}
} // namespace

namespace {
// Declared ahead so RunCommandLine can wrap it before its definition.
std::optional<int> runModes(int argc, char** argv, QStringList& windowFiles);

// The modes themselves report what they expect; anything else that escapes them ends the
// program with one line and status 1 instead of an abort.
int reportEscapedFailure(std::exception_ptr error) {
    QString why;
    try {
        // Rethrowing sorts the stored exception by type; bad_alloc is caught before std::exception
        // so it reads "out of memory" rather than the library's what() text.
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        why = failure.description();
    } catch (const std::bad_alloc&) {
        why = QStringLiteral("out of memory");
    } catch (const std::exception& e) {
        why = QString::fromLocal8Bit(e.what());
    } catch (...) {
        why = QStringLiteral("unexpected error");
    }
    // simplified folds line breaks and runs of spaces, so the failure stays on one line.
    std::fprintf(stderr, "lumivox: %s\n", qPrintable(why.simplified()));
    return 1;
}
} // namespace

// What a mode wrote on standard output must have arrived: a full disk, a closed pipe or
// /dev/full fail the command instead of ending it with 0 and nothing written.
int checkedOutput(int status) {
    // errno is cleared so a value left by earlier calls is not reported for this flush.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    // When the flush failed without setting errno, EIO stands for the error.
    const int err = errno ? errno : EIO;
    std::fprintf(stderr, "lumivox: write error: %s\n", std::strerror(err));
    // A failing status is kept as it is (2 stays 2); only 0 becomes 1.
    return status == 0 ? 1 : status;
}

std::optional<int> RunCommandLine(int argc, char** argv, QStringList& windowFiles) {
    try {
        const std::optional<int> status = runModes(argc, argv, windowFiles);
        // No status means the window starts, so there is no output to check.
        if (!status)
            return status;
        return checkedOutput(*status);
    } catch (...) {
        return reportEscapedFailure(std::current_exception());
    }
}

namespace {
std::optional<int> runModes(int argc, char** argv, QStringList& windowFiles) {
    // With no arguments at all the window starts with an empty file list.
    if (argc < 2)
        return std::nullopt;
    std::optional<Arguments> args;
    try {
        args.emplace(argc, argv);
    } catch (const BadArguments& e) {
        std::fprintf(stderr, "lumivox: %s (see --help)\n", e.message.toLocal8Bit().constData());
        // A bad command line ends with status 2, before any mode runs.
        return 2;
    }
    // Version is checked before help, so "--help --version" prints only the version.
    if (args->version()) {
        std::printf("lumivox %s\n", LUMIVOX_VERSION);
        return 0;
    }
    if (args->help()) {
        printHelp(args->mode());
        return 0;
    }
    switch (args->mode()) {
    case Mode::Window:
        for (const QString& file : args->positional())
            windowFiles << QFileInfo(file).absoluteFilePath();
        return std::nullopt;
    case Mode::Export:
        return RunExportCommand(*args, argc, argv);
    case Mode::Text:
        return RunTextCommand(*args);
    // ListVoices, ReadText and ReadFile, the modes that speak or list voices.
    default:
        return RunSpeechCommandLine(*args, argc, argv);
    }
}

} // namespace

} // namespace lumivox
