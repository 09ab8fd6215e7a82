#pragma once

#include "base/Interaction.h"

#include <deque>
#include <functional>
#include <QList>
#include <variant>

namespace lumivox::test {

// What one dialog showed.
struct Shown {
    QString kind; // "message", "input", "openFiles", "saveFile", "browseFolder", "openInDesktop"
    QString text; // message text, prompt, or the URL opened
    QString caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

// Answers every dialog from a script and records what was shown. A dialog without a scripted
// answer gets the neutral one (OK, No, cancel), so no test ever blocks on a modal dialog.
class ScriptedInteraction : public Interaction {
public:
    // Queue answers; each dialog takes the next answer of its kind.
    void answerMessage(MessageAnswer answer) { messageAnswers.push_back(answer); }
    void answerInput(std::optional<QString> answer) {
        inputAnswers.push_back({!answer.has_value(), answer.value_or(QString())});
    }
    void answerFiles(QStringList files) { fileAnswers.push_back(std::move(files)); }
    void answerSave(QString path) { saveAnswers.push_back(std::move(path)); }
    void answerFolder(QString folder) { folderAnswers.push_back(std::move(folder)); }
    // Called when a message box shows, before it is answered (e.g. to act while it is open).
    std::function<void(const Shown&)> onShow;

    MessageAnswer message(const QString& text, const QString& caption, MessageButtons buttons,
                          MessageIcon icon) override;
    std::optional<QString> inputText(const QString& title, const QString& prompt,
                                     const QString& defaultAnswer) override;
    QStringList openFiles(const QString& title, const QString& filter, bool multiple) override;
    QString saveFile(const QString& title, const QString& filter) override;
    QString browseFolder(const QString& prompt, const QString& startFolder) override;
    void openInDesktop(const QUrl& url) override;

    QList<Shown> shown;
    QList<Shown> messages() const; // the message boxes only
    QStringList messageTexts() const;

    // The last arguments a dialog got, for checks on titles, filters and start folders.
    QString lastTitle, lastFilter, lastDefault, lastStartFolder;
    bool lastMultiple = false;

private:
    std::deque<MessageAnswer> messageAnswers;
    struct InputAnswer {
        bool cancel;
        QString text;
    };
    std::deque<InputAnswer> inputAnswers;
    std::deque<QStringList> fileAnswers;
    std::deque<QString> saveAnswers;
    std::deque<QString> folderAnswers;
};

} // namespace lumivox::test
