#pragma once

#include <QString>
#include <QStringList>

class QTreeWidget;

namespace lumivox {

// Appends one item per path (the path in column 0) at the end of the list, in one batch.
void AppendPaths(QTreeWidget* list, const QStringList& paths);

// True when some item's text equals the text exactly (case-sensitive).
bool ListContainsText(const QTreeWidget* list, const QString& text);

// The item texts in list order.
QStringList ListPaths(const QTreeWidget* list);

} // namespace lumivox
