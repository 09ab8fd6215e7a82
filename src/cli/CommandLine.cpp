#include "CommandLine.h"
#include "Arguments.h"
#include "SpeechCommandLine.h"
#include "TextCommandLine.h"

#include "ExportCommandLine.h"

#include "base/Failure.h"

#include <cstdio>
#include <exception>
#include <new>
#include <QFileInfo>
#include <QString>

namespace lumivox {

namespace {
const char* kUsage = "Usage: lumivox [OPTION]... [FILE]...\n"
                     "Reads text aloud and turns text files into MP3 files.\n"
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
    "                         save each text file as an MP3 file, without a window\n"
    "      --list FILE        also the files named in FILE, one path a line (- reads them\n"
    "                         from standard input)\n"
    "      --shard K/N        only the K-th of N parts of the files; a file's part follows\n"
    "                         from its path as given, the same on every machine\n"
    "      --skip-existing    leave out a file whose MP3 exists and is not older than it\n"
    "      --jobs N           at most N encoder processes at once (default: the cores)\n"
    "      --book OUT.mp3     all the files, in order, as one audiobook: a chapter per file\n"
    "      --subtitles lrc|srt  a synchronised-text file beside each MP3 (or the book)\n"
    "                         Each file not saved is one line on stderr:\n"
    "                         \"not saved<TAB>PATH<TAB>REASON\"\n";
const char* kUsageEnd = "\n"
                        "Exit status: 0 on success, 1 when the work failed, 2 for bad arguments.\n";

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
std::optional<int> runModes(int argc, char** argv, QStringList& windowFiles);

// The modes themselves report what they expect; anything else that escapes them ends the
// program with one line and status 1 instead of an abort.
int reportEscapedFailure(std::exception_ptr error) {
    QString why;
    try {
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
    std::fprintf(stderr, "lumivox: %s\n", qPrintable(why.simplified()));
    return 1;
}
} // namespace

std::optional<int> RunCommandLine(int argc, char** argv, QStringList& windowFiles) {
    try {
        return runModes(argc, argv, windowFiles);
    } catch (...) {
        return reportEscapedFailure(std::current_exception());
    }
}

namespace {
std::optional<int> runModes(int argc, char** argv, QStringList& windowFiles) {
    if (argc < 2)
        return std::nullopt;
    std::optional<Arguments> args;
    try {
        args.emplace(argc, argv);
    } catch (const BadArguments& e) {
        std::fprintf(stderr, "lumivox: %s (see --help)\n", e.message.toLocal8Bit().constData());
        return 2;
    }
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
    default:
        return RunSpeechCommandLine(*args, argc, argv);
    }
}

} // namespace

} // namespace lumivox
