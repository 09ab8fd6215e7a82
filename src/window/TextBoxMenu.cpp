/*
 * Finds and loads the pronunciation rules file and builds the text box's context menu: Qt's
 * standard editing entries, plus "Stop reading" and "Pronunciation rules...". A fresh menu is made
 * for each request, whether from a right click or from Shift+F10, and it is deleted once closed.
 */
#include "TextBoxMenu.h"

#include "base/Failure.h"
#include "base/SettingsStore.h"
#include "Form1.h"
#include "InputArea.h"
#include "PronunciationDialog.h"
#include "speech/PronunciationRules.h"
#include "SpeechPanel.h"
#include "TextPanel.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>

namespace lumivox {

QString PronunciationRulesFile(const SettingsStore& settings) {
    return speech::PronunciationRules::fileBeside(settings.fileName());
}

void LoadPronunciationRules(const SettingsStore& settings) {
    try {
        // On a Failure while loading, an empty rule set is made active instead, so speech goes on
        // with no rules.
        speech::SetActiveRules(speech::PronunciationRules::load(PronunciationRulesFile(settings)));
    } catch (const Failure&) {
        speech::SetActiveRules({});
    }
}

QMenu* MakeTextBoxMenu(Form1& form) {
    QMenu* menu = form.Text2->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("TextBoxMenu"));
    // "Undo" also brings back the text a load or "Clear Text" replaced.
    TextPanel& panel = form.input->textPanel();
    // Qt disables the standard Undo when the box has no edits of its own; it is enabled here only
    // when the panel holds a replaced text to bring back, and then it triggers undoReplacement.
    for (QAction* undo : menu->actions()) {
        if (undo->objectName() != QLatin1String("edit-undo") || undo->isEnabled() ||
            !panel.canUndoReplacement())
            continue;
        undo->setEnabled(true);
        QObject::connect(undo, &QAction::triggered, &panel, [&panel] { panel.undoReplacement(); });
    }
    menu->addSeparator();
    // The reading can be ended here as with Escape; "Paste" keeps its P.
    QAction* stop = menu->addAction(QStringLiteral("&Stop reading"));
    stop->setObjectName(QStringLiteral("StopReadingAction"));
    stop->setShortcut(QKeySequence(Qt::Key_Escape));
    // Enabled only when a speech panel exists and a reading is running or paused.
    stop->setEnabled(form.speechPanel && form.speechPanel->reading());
    QObject::connect(stop, &QAction::triggered, &form, [&form] {
        if (form.speechPanel)
            form.speechPanel->StopReading();
    });
    QAction* rules = menu->addAction(QStringLiteral("Pro&nunciation rules..."));
    rules->setObjectName(QStringLiteral("PronunciationRulesAction"));
    // Queued, so the modal editor opens from the event loop after the menu's trigger has returned.
    QObject::connect(
        rules, &QAction::triggered, &form, [&form] { EditPronunciationRules(form); },
        Qt::QueuedConnection);
    return menu;
}

void InstallTextBoxMenu(Form1& form) {
    QPlainTextEdit* box = form.Text2;
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    // Shift+F10 opens it from the keyboard (keyboards without a Menu key), at the cursor.
    auto* key = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), box);
    key->setContext(Qt::WidgetShortcut);
    QObject::connect(key, &QShortcut::activated, box,
                     [box] { emit box->customContextMenuRequested(box->cursorRect().center()); });
    QObject::connect(box, &QWidget::customContextMenuRequested, &form, [&form](const QPoint& at) {
        QMenu* menu = MakeTextBoxMenu(form);
        // A menu is built for every request, so each one deletes itself once closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(form.Text2->viewport()->mapToGlobal(at));
    });
}

void EditPronunciationRules(Form1& form) {
    PronunciationDialog dialog(form.ui(), PronunciationRulesFile(form.settings()), &form);
    dialog.exec();
}

} // namespace lumivox
