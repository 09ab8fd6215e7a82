#include "QtInteraction.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace lumivox {

namespace {
// Message texts keep their carriage returns; on screen each one is a line break.
QString displayText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}
} // namespace

QString QtFilterOf(const QString& filter) {
    const QStringList parts = filter.split(u'|', Qt::SkipEmptyParts);
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        QString label = parts[i];
        // The label already shows its patterns; Qt wants them in parentheses at the end.
        if (!label.endsWith(u')'))
            label += QStringLiteral(" (") + patterns + u')';
        entries.append(label);
    }
    return entries.join(QStringLiteral(";;"));
}

MessageAnswer QtInteraction::message(const QString& text, const QString& caption,
                                     MessageButtons buttons, MessageIcon icon) {
    QMessageBox box(owner_);
    box.setWindowTitle(caption);
    box.setText(displayText(text));
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MessageIcon::None:
        break;
    }
    if (buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageAnswer::Ok;
}

std::optional<QString> QtInteraction::inputText(const QString& title, const QString& prompt,
                                                const QString& defaultAnswer) {
    bool ok = false;
    const QString answer = QInputDialog::getText(owner_, title, displayText(prompt),
                                                 QLineEdit::Normal, defaultAnswer, &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

QStringList QtInteraction::openFiles(const QString& title, const QString& filter, bool multiple) {
    if (multiple)
        return QFileDialog::getOpenFileNames(owner_, title, QString(), QtFilterOf(filter));
    const QString file = QFileDialog::getOpenFileName(owner_, title, QString(), QtFilterOf(filter));
    return file.isEmpty() ? QStringList() : QStringList{file};
}

QString QtInteraction::saveFile(const QString& title, const QString& filter) {
    // Saving replaces an existing file without a question, and the name is used as typed.
    return QFileDialog::getSaveFileName(owner_, title, QString(), QtFilterOf(filter), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtInteraction::browseFolder(const QString& prompt, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(owner_, prompt, startFolder,
                                             QFileDialog::ShowDirsOnly);
}

void QtInteraction::openInDesktop(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace lumivox
