#pragma once

#include <QString>

class QMenu;

namespace lumivox {

class Form1;
class SettingsStore;

// The pronunciation rules file beside the settings file.
QString PronunciationRulesFile(const SettingsStore& settings);
// Makes the rules in the file the ones the program speaks with. Rules that cannot be used are
// left out (the editor shows them); an unreadable file gives no rules.
void LoadPronunciationRules(const SettingsStore& settings);

// Gives the text box (Text2) its context menu: the standard editing entries and
// "Pronunciation rules...". No control of the window moves.
void InstallTextBoxMenu(Form1& form);
// The menu the text box shows; the caller owns it.
QMenu* MakeTextBoxMenu(Form1& form);
// Opens the rules editor (modal) and returns when it closes.
void EditPronunciationRules(Form1& form);

} // namespace lumivox
