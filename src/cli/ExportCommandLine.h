#pragma once

#include "Arguments.h"

namespace lumivox {

// "lumivox --export [IN.txt ...] [--list FILE] [--shard K/N] [--skip-existing] [--jobs N]
// [--out DIR | --beside-source] [--voice K] [--volume V] [--rate R]": the export without a
// window. Returns the exit status: 0 when every file was saved, 1 when some were not, 2 for
// bad arguments.
int RunExportCommand(const Arguments& args, int argc, char** argv);

} // namespace lumivox
