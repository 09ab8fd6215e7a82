#pragma once

#include "base/Interaction.h"

#include <QFileDialog>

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

// "Text Files (*.txt)|*.txt|All Files (*.*)|*.*" in the form Qt's file dialogs take: each
// label with its patterns in parentheses, "*.*" as "*" so that every file matches it.
QString QtFilterOf(const QString& filter);

// An open (ExistingFile, ExistingFiles) or save (AnyFile) dialog with the title and filter,
// whose filter list shows the labels exactly as the filter gives them.
void SetUpFileDialog(QFileDialog& dialog, const QString& title, const QString& filter,
                     QFileDialog::FileMode mode);

} // namespace lumivox
