#pragma once

#include <optional>

namespace lumivox {

// The speech modes of the command line (--list-voices, --read-file, --read-text). Returns the
// exit status when argv names one of them, or nothing.
std::optional<int> RunSpeechCommandLine(int argc, char** argv);

// Their lines of the --help text.
extern const char* const kSpeechUsage;

} // namespace lumivox
