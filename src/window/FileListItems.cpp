#include "FileListItems.h"

#include <QTreeWidget>

namespace lumivox {

void AppendPaths(QTreeWidget* list, const QStringList& paths) {
    if (paths.isEmpty())
        return;
    QList<QTreeWidgetItem*> items;
    items.reserve(paths.size());
    for (const QString& path : paths)
        items.append(new QTreeWidgetItem(QStringList{path}));
    // One insertion and one repaint for the whole batch.
    const bool updates = list->updatesEnabled();
    list->setUpdatesEnabled(false);
    list->addTopLevelItems(items);
    list->setUpdatesEnabled(updates);
}

bool ListContainsText(const QTreeWidget* list, const QString& text) {
    bool found = false;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        found = found || list->topLevelItem(i)->text(0) == text;
    return found;
}

QStringList ListPaths(const QTreeWidget* list) {
    QStringList paths;
    paths.reserve(list->topLevelItemCount());
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        paths.append(list->topLevelItem(i)->text(0));
    return paths;
}

} // namespace lumivox
