#include "CommandLine.h"
#include "SpeechCommandLine.h"

#include "ExportCommandLine.h"

#include "base/Failure.h"

#include <cstdio>
#include <exception>
#include <new>
#include <QString>

namespace lumivox {

namespace {
const char* kUsage = "Usage: lumivox [OPTION]\n"
                     "Reads text aloud and turns text files into MP3 files.\n"
                     "Without options the window opens.\n"
                     "\n"
                     "  --help                 show this help\n";
// The modes' own lines follow, one block per mode.
const char* kExportUsage =
    "  --export IN.txt [IN2.txt ...] [--out DIR | --beside-source] [--voice K] [--volume V]\n"
    "           [--rate R]    save each text file as an MP3 file, without a window\n";
const char* kUsageEnd = "\n"
                        "Exit status: 0 on success, 1 when the work failed, 2 for bad arguments.\n";
} // namespace

namespace {
std::optional<int> runModes(int argc, char** argv);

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

std::optional<int> RunCommandLine(int argc, char** argv) {
    try {
        return runModes(argc, argv);
    } catch (...) {
        return reportEscapedFailure(std::current_exception());
    }
}

namespace {
std::optional<int> runModes(int argc, char** argv) {
    if (argc < 2)
        return std::nullopt;
    const QString command = QString::fromLocal8Bit(argv[1]);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        std::fputs(kSpeechUsage, stdout);
        std::fputs(kExportUsage, stdout);
        std::fputs(kUsageEnd, stdout);
        return 0;
    }
    if (const auto status = RunSpeechCommandLine(argc, argv))
        return status;
    if (command == QLatin1String("--export"))
        return RunExportCommand(argc, argv);
    if (command.startsWith(u'-')) {
        std::fprintf(stderr, "lumivox: unknown option %s (see --help)\n", argv[1]);
        return 2;
    }
    return std::nullopt;
}

} // namespace

} // namespace lumivox
