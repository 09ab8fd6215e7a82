#pragma once

#include <optional>

namespace lumivox {

// Runs the command-line modes that need no window. Returns the exit status when the
// arguments asked for one, or nothing when the window should start.
// Any failure that escapes a mode ends it with one line on stderr and status 1.
std::optional<int> RunCommandLine(int argc, char** argv);

} // namespace lumivox
