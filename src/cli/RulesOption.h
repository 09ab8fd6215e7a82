#pragma once

#include <QString>

namespace lumivox {

class SettingsStore;

// Makes the pronunciation rules of `--rules FILE` the active ones, or, without the option
// (an empty path), those stored beside the settings. Returns why an explicit file cannot be
// used (unreadable, or a rule in it that cannot work); empty when all is well. The stored file
// never stops a run: its unusable lines are left out.
QString UseRulesForCommandLine(const QString& rulesPath, const SettingsStore& settings);

} // namespace lumivox
