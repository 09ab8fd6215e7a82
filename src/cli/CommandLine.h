#pragma once

#include <optional>

namespace lumivox {

// Runs the command-line modes that need no window. Returns the exit status when the
// arguments asked for one, or nothing when the window should start.
std::optional<int> RunCommandLine(int argc, char** argv);

} // namespace lumivox
