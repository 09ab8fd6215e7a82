#include "CommandLine.h"
#include "SpeechCommandLine.h"

#include "ExportCommandLine.h"

#include <cstdio>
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
    "           [--rate R] [--rules FILE]\n"
    "                         save each text file as an MP3 file, without a window\n";
const char* kUsageEnd = "\n"
                        "Exit status: 0 on success, 1 when the work failed, 2 for bad arguments.\n";
} // namespace

std::optional<int> RunCommandLine(int argc, char** argv) {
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

} // namespace lumivox
