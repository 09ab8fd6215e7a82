#pragma once

#include <functional>
#include <QObject>
#include <QString>
#include <QStringList>

namespace lumivox {

class Interaction;

class BackgroundWork;

// Reads a text file with ReadFileToStringFSO (a document: its extracted text, or one message
// with the reason it cannot be read) on a worker thread and hands the pieces to consume, still
// on the worker (so large texts can be prepared there). Returns at once with the work, a child
// of `owner`: when it is finished, the read's error reports have been shown through ui, in
// order, and the work deletes itself. Destroying the owner first cancels the read.
BackgroundWork* StartFileRead(Interaction& ui, const QString& path,
                              std::function<void(QStringList& pieces)> consume, QObject* owner);

} // namespace lumivox
