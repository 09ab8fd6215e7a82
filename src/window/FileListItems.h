#pragma once

#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

namespace lumivox {

// Appends one item per path at the end of the list, in one batch. The item shows the path
// with its control characters made visible (ShownPath) and keeps the real path.
void AppendPaths(QTreeWidget* list, const QStringList& paths);

// The path a list item stands for (its real name, whatever the item shows).
QString ItemPath(const QTreeWidgetItem* item);
// Two items exchange their files (a move step of dragging or Ctrl+Up/Down).
void SwapItemPaths(QTreeWidgetItem* a, QTreeWidgetItem* b);

// How a path is shown on one line: a newline, a tab or any other control character becomes a
// visible escape ("\n", "\t", "\x1b"); every other character is kept.
QString ShownPath(const QString& path);

// True when some item's path equals the text exactly (case-sensitive).
bool ListContainsText(const QTreeWidget* list, const QString& text);

// The item paths in list order.
QStringList ListPaths(const QTreeWidget* list);

} // namespace lumivox
