#include "TextBoxMenu.h"

#include "base/Failure.h"
#include "base/SettingsStore.h"
#include "Form1.h"
#include "PronunciationDialog.h"
#include "speech/PronunciationRules.h"

#include <QMenu>
#include <QPlainTextEdit>

namespace lumivox {

QString PronunciationRulesFile(const SettingsStore& settings) {
    return speech::PronunciationRules::fileBeside(settings.fileName());
}

void LoadPronunciationRules(const SettingsStore& settings) {
    try {
        speech::SetActiveRules(speech::PronunciationRules::load(PronunciationRulesFile(settings)));
    } catch (const Failure&) {
        speech::SetActiveRules({});
    }
}

QMenu* MakeTextBoxMenu(Form1& form) {
    QMenu* menu = form.Text2->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("TextBoxMenu"));
    menu->addSeparator();
    QAction* rules = menu->addAction(QStringLiteral("&Pronunciation rules..."));
    rules->setObjectName(QStringLiteral("PronunciationRulesAction"));
    QObject::connect(
        rules, &QAction::triggered, &form, [&form] { EditPronunciationRules(form); },
        Qt::QueuedConnection);
    return menu;
}

void InstallTextBoxMenu(Form1& form) {
    QPlainTextEdit* box = form.Text2;
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(box, &QWidget::customContextMenuRequested, &form, [&form](const QPoint& at) {
        QMenu* menu = MakeTextBoxMenu(form);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(form.Text2->viewport()->mapToGlobal(at));
    });
}

void EditPronunciationRules(Form1& form) {
    PronunciationDialog dialog(form.ui(), PronunciationRulesFile(form.settings()), &form);
    dialog.exec();
}

} // namespace lumivox
