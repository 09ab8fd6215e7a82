/*
 * Answers dialog calls from per-kind queues and logs each call in shown, so a test can queue
 * answers up front and check afterwards what the code under test displayed. Each method appends
 * its record first, then pops the front answer of its kind, or falls back to a neutral answer when
 * that queue is empty. Messages also call onShow before answering, which lets a test act while the
 * box is open.
 */
#include "ScriptedInteraction.h"

namespace lumivox::test {

MessageAnswer ScriptedInteraction::message(const QString& text, const QString& caption,
                                           MessageButtons buttons, MessageIcon icon) {
    Shown s{QStringLiteral("message"), text, caption, buttons, icon};
    shown.append(s);
    // onShow runs after the record is added, so a handler also sees this message in shown.
    if (onShow)
        onShow(s);
    if (!messageAnswers.empty()) {
        const MessageAnswer answer = messageAnswers.front();
        messageAnswers.pop_front();
        return answer;
    }
    // Unscripted answer: a Yes/No box gets No, and any other button set gets Ok.
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

std::optional<QString> ScriptedInteraction::inputText(const QString& title, const QString& prompt,
                                                      const QString& defaultAnswer) {
    // The prompt goes in text and the title in caption; defaultAnswer is kept only in lastDefault.
    shown.append({QStringLiteral("input"), prompt, title});
    lastTitle = title;
    lastDefault = defaultAnswer;
    if (inputAnswers.empty())
        return std::nullopt;
    const InputAnswer answer = inputAnswers.front();
    inputAnswers.pop_front();
    // A queued cancel consumes its entry and returns nullopt, the same as an empty queue.
    if (answer.cancel)
        return std::nullopt;
    return answer.text;
}

QStringList ScriptedInteraction::openFiles(const QString& title, const QString& filter,
                                           bool multiple) {
    shown.append({QStringLiteral("openFiles"), QString(), title});
    lastTitle = title;
    lastFilter = filter;
    lastMultiple = multiple;
    // An empty list stands for a cancelled file dialog.
    if (fileAnswers.empty())
        return {};
    QStringList answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

QString ScriptedInteraction::saveFile(const QString& title, const QString& filter) {
    shown.append({QStringLiteral("saveFile"), QString(), title});
    lastTitle = title;
    lastFilter = filter;
    if (saveAnswers.empty())
        return {};
    QString answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

QString ScriptedInteraction::browseFolder(const QString& prompt, const QString& startFolder) {
    shown.append({QStringLiteral("browseFolder"), prompt, QString()});
    lastStartFolder = startFolder;
    if (folderAnswers.empty())
        return {};
    QString answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

void ScriptedInteraction::openInDesktop(const QUrl& url) {
    shown.append({QStringLiteral("openInDesktop"), url.toString(), QString()});
}

// Filters the log by kind and keeps the order in which the boxes appeared.
QList<Shown> ScriptedInteraction::messages() const {
    QList<Shown> result;
    for (const Shown& s : shown)
        if (s.kind == QLatin1String("message"))
            result.append(s);
    return result;
}

QStringList ScriptedInteraction::messageTexts() const {
    QStringList result;
    for (const Shown& s : messages())
        result.append(s.text);
    return result;
}

} // namespace lumivox::test
