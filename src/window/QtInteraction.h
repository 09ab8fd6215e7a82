#pragma once

#include "base/Interaction.h"

class QWidget;

namespace lumivox {

// The real dialogs: Qt message boxes, input box, file dialogs and folder browser.
class QtInteraction : public Interaction {
public:
    void setOwner(QWidget* owner) { owner_ = owner; }

    MessageAnswer message(const QString& text, const QString& caption, MessageButtons buttons,
                          MessageIcon icon) override;
    std::optional<QString> inputText(const QString& title, const QString& prompt,
                                     const QString& defaultAnswer) override;
    QStringList openFiles(const QString& title, const QString& filter, bool multiple) override;
    QString saveFile(const QString& title, const QString& filter) override;
    QString browseFolder(const QString& prompt, const QString& startFolder) override;
    void openInDesktop(const QUrl& url) override;

private:
    QWidget* owner_ = nullptr;
};

// "Text Files (*.txt)|*.txt|All Files (*.*)|*.*" in the form Qt's file dialogs take.
QString QtFilterOf(const QString& filter);

} // namespace lumivox
