/*
 * Builds and reads the file list's items: each item keeps its real path under a data role in
 * column 0 and shows an escaped one-line form as its text. AppendPaths and SwapItemPaths both
 * write through setItemPath, so the shown text and stored path stay paired. ItemPath,
 * ListContainsText and ListPaths read the stored path, falling back to the text.
 */
#include "FileListItems.h"

#include <QTreeWidget>

namespace lumivox {

namespace {
// Holds the real path; the item text holds only the display form from ShownPath.
constexpr int kPathRole = Qt::UserRole;

void setItemPath(QTreeWidgetItem* item, const QString& path) {
    item->setData(0, kPathRole, path);
    item->setText(0, ShownPath(path));
}
} // namespace

QString ShownPath(const QString& path) {
    QString shown;
    shown.reserve(path.size());
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        // Other controls (below 0x20, DEL, 0x80-0x9f, U+2028, U+2029) become \x with two hex
        // digits, or four above 0xff: U+2028 gives "\x2028".
        if (u == u'\n')
            shown += QStringLiteral("\\n");
        else if (u == u'\r')
            shown += QStringLiteral("\\r");
        else if (u == u'\t')
            shown += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            shown += QStringLiteral("\\x%1").arg(int(u), u > 0xff ? 4 : 2, 16, QChar(u'0'));
        else
            shown += c;
    }
    return shown;
}

void AppendPaths(QTreeWidget* list, const QStringList& paths) {
    if (paths.isEmpty())
        return;
    QList<QTreeWidgetItem*> items;
    items.reserve(paths.size());
    for (const QString& path : paths) {
        auto* item = new QTreeWidgetItem;
        setItemPath(item, path);
        items.append(item);
    }
    // One insertion and one repaint for the whole batch.
    const bool updates = list->updatesEnabled();
    // Restored to the earlier state rather than forced on, so a caller that had already disabled
    // updates keeps them off.
    list->setUpdatesEnabled(false);
    list->addTopLevelItems(items);
    list->setUpdatesEnabled(updates);
}

QString ItemPath(const QTreeWidgetItem* item) {
    const QVariant path = item->data(0, kPathRole);
    // An item made elsewhere without a stored path stands for its text.
    return path.isValid() ? path.toString() : item->text(0);
}

void SwapItemPaths(QTreeWidgetItem* a, QTreeWidgetItem* b) {
    const QString first = ItemPath(a);
    setItemPath(a, ItemPath(b));
    setItemPath(b, first);
}

bool ListContainsText(const QTreeWidget* list, const QString& text) {
    bool found = false;
    // The loop goes on past a match; found stays true once set.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        found = found || ItemPath(list->topLevelItem(i)) == text;
    return found;
}

QStringList ListPaths(const QTreeWidget* list) {
    QStringList paths;
    paths.reserve(list->topLevelItemCount());
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        paths.append(ItemPath(list->topLevelItem(i)));
    return paths;
}

} // namespace lumivox
