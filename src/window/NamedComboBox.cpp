/*
 * Replaces Qt's accessible interface for every QComboBox. The new interface gives the box's
 * accessible name as its name, falling back to the current text only when no name is set, and the
 * current text as its value. It shows the popup list as its single child and reports expanded or
 * collapsed from the list's visibility. Its show-menu and press actions open or close the list.
 * InstallNamedComboBoxes registers the factory once per process.
 */
#include "NamedComboBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace lumivox {

namespace {

class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QWidget* w) : QAccessibleWidget(w, QAccessible::ComboBox) {
        // The list of entries it opens is named after the box too.
        QComboBox* combo = box();
        // Only an unnamed list of a named box is renamed, so a name already set on the list is
        // kept.
        if (combo->view()->accessibleName().isEmpty() && !combo->accessibleName().isEmpty()) {
            combo->view()->setAccessibleName(combo->accessibleName());
            combo->view()->setAccessibleDescription(QStringLiteral("The entries to choose from."));
        }
    }

    // The static_cast holds because the factory builds this interface only for objects of class
    // QComboBox.
    QComboBox* box() const { return static_cast<QComboBox*>(object()); }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: {
            const QString name = box()->accessibleName();
            return name.isEmpty() ? box()->currentText() : name;
        }
        case QAccessible::Value:
            return box()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    // The list of entries the box opens is its one child, as with Qt's own interface.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == box()->view() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // A visible list counts as expanded, and collapsed is always its opposite.
        s.expanded = box()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        // Both actions toggle, so with the list showing either one closes it.
        if (action == showMenuAction() || action == pressAction()) {
            if (box()->view()->isVisible())
                box()->hidePopup();
            else
                box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* comboBoxFactory(const QString& className, QObject* object) {
    // Any other class, or a null or non-widget object, returns null and Qt picks its usual
    // interface.
    if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
        return new NamedComboBox(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void InstallNamedComboBoxes() {
    // The function-local static runs its lambda only on the first call, thread-safely under C++11,
    // so the factory is never installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(comboBoxFactory);
        return true;
    }();
    (void)installed;
}

} // namespace lumivox
