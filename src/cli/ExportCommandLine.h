#pragma once

namespace lumivox {

// "lumivox --export IN.txt [IN2.txt ...] [--out DIR | --beside-source] [--voice K]
// [--volume V] [--rate R]": the export without a window. Returns the exit status: 0 when every
// file was saved, 1 when some were not, 2 for bad arguments.
int RunExportCommand(int argc, char** argv);

} // namespace lumivox
