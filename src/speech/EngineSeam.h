#pragma once

#include "Engine.h"

// For tests only: engines added here come after the installed ones in the catalogue, so a test
// can show what the program does with an engine that cannot be loaded.
namespace lumivox::speech::seam {

void AddEngine(std::shared_ptr<Engine> engine);
void RemoveAddedEngines();
// Hides the installed engines (true) as if none could be loaded, or shows them again.
void HideInstalledEngines(bool hide);

} // namespace lumivox::speech::seam
