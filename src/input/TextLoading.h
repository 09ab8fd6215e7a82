#pragma once

#include <QString>

namespace lumivox {

class Interaction;

// Reads a text file the way the text box is filled (ReadFileToStringFSO, pieces joined in
// order) on a worker thread while the window stays live. The error reports of the read are
// shown afterwards, in order, through ui.
QString ReadTextWhileWaiting(Interaction& ui, const QString& path);

} // namespace lumivox
