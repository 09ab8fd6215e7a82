#pragma once

#include "Arguments.h"

namespace lumivox {

// --text FILE...: the text Lumivox would speak for each file (after extraction, before the
// pronunciation rules) on standard output, with a "==> FILE <==" line before each when there
// are several. Returns 0 when every file was read, 1 when one was not (its reason on stderr),
// 2 for bad arguments.
int RunTextCommand(const Arguments& args);

// The mode's lines of the --help text.
extern const char* const kTextUsage;

} // namespace lumivox
