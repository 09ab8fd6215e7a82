#pragma once

#include <optional>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace lumivox {

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { None, Information, Warning, Question };
enum class MessageAnswer { Ok, Yes, No };

// Every message box, input box, file dialog, folder browser and "open this in the desktop"
// request goes through this interface: the window uses Qt dialogs, tests answer from a script.
class Interaction {
public:
    virtual ~Interaction() = default;

    virtual MessageAnswer message(const QString& text, const QString& caption,
                                  MessageButtons buttons, MessageIcon icon) = 0;
    // The typed answer, or nothing when the user cancels.
    virtual std::optional<QString> inputText(const QString& title, const QString& prompt,
                                             const QString& defaultAnswer) = 0;
    // Chosen files; empty when the user cancels.
    virtual QStringList openFiles(const QString& title, const QString& filter, bool multiple) = 0;
    // The chosen path; empty when the user cancels.
    virtual QString saveFile(const QString& title, const QString& filter) = 0;
    virtual QString browseFolder(const QString& prompt, const QString& startFolder) = 0;
    virtual void openInDesktop(const QUrl& url) = 0;

    // An information box with OK only and the application title as its caption.
    void inform(const QString& text);
    // A Yes/No question with the application title as its caption.
    bool ask(const QString& text, MessageIcon icon = MessageIcon::Question);
};

// The application title: the caption of message boxes that give none of their own.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

} // namespace lumivox
