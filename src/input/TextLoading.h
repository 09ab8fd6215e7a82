#pragma once

#include <functional>
#include <QString>
#include <QStringList>

namespace lumivox {

class Interaction;

// Reads a text file with ReadFileToStringFSO (a document: its extracted text, or one message
// with the reason it cannot be read) on a worker thread while the window stays live,
// and hands the pieces to consume, still on the worker (so large texts can be prepared there).
// The read's error reports are shown afterwards, in order, through ui.
void ReadFileWhileWaiting(Interaction& ui, const QString& path,
                          const std::function<void(QStringList& pieces)>& consume);

// The whole text of the file, the pieces joined in order.
QString ReadTextWhileWaiting(Interaction& ui, const QString& path);

} // namespace lumivox
