#pragma once

namespace lumivox {

// Makes every combo box answer a screen reader with its accessible name ("Voice") as its name
// and its current entry as its value. Qt's own interface on Linux gives the current entry as
// the name, so the box's purpose reached the reader only as a relation. Installed once.
void InstallNamedComboBoxes();

} // namespace lumivox
