#pragma once

#include "Arguments.h"

namespace lumivox {

// The speech modes of the command line (--list-voices, --read-file, --read-text). Returns the
// exit status: 0 when done, 1 when the work failed, 2 for bad arguments.
int RunSpeechCommandLine(const Arguments& args, int argc, char** argv);

// Their lines of the --help text.
extern const char* const kSpeechUsage;

} // namespace lumivox
