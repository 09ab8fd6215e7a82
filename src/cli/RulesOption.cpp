/*
 * Chooses the pronunciation rules for a command-line run and installs them with
 * speech::SetActiveRules; problems with a file named on the command line come back to the caller
 * as a message.
 */
#include "RulesOption.h"

#include "base/Failure.h"
#include "base/SettingsStore.h"
#include "speech/PronunciationRules.h"

#include <QFileInfo>

namespace lumivox {

QString UseRulesForCommandLine(const QString& rulesPath, const SettingsStore& settings) {
    using speech::PronunciationRules;
    if (rulesPath.isEmpty()) {
        try {
            speech::SetActiveRules(
                PronunciationRules::load(PronunciationRules::fileBeside(settings.fileName())));
        } catch (const Failure&) {
            // A stored rules file that cannot be loaded leaves the run with empty rules instead of
            // stopping it.
            speech::SetActiveRules({});
        }
        return QString();
    }
    if (!QFileInfo(rulesPath).isFile())
        return QStringLiteral("--rules: no rules file %1").arg(rulesPath);
    QStringList problems;
    try {
        PronunciationRules rules = PronunciationRules::load(rulesPath, &problems);
        // Only the first problem that load reports is shown, and the rules are then not made
        // active.
        if (!problems.isEmpty())
            return QStringLiteral("--rules: %1 %2").arg(rulesPath, problems.first());
        speech::SetActiveRules(std::move(rules));
    } catch (const Failure& f) {
        return QStringLiteral("--rules: cannot read %1: %2").arg(rulesPath, f.description());
    }
    return QString();
}

} // namespace lumivox
