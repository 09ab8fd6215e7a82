#pragma once

#include <optional>
#include <QStringList>

namespace lumivox {

// Runs the command-line modes that need no window. Returns the exit status when the
// arguments asked for one, or nothing when the window should start; windowFiles then holds
// the files named on the command line (absolute paths), for the window's file list.
// Any failure that escapes a mode ends it with one line on stderr and status 1.
std::optional<int> RunCommandLine(int argc, char** argv, QStringList& windowFiles);

} // namespace lumivox
