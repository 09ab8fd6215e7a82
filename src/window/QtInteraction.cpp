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
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        // "*.*" stands for every file; taken literally it would leave out names without a dot.
        for (QString& pattern : patterns)
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        // Qt takes the patterns from the last parentheses of an entry; the dialogs hide those,
        // so the label shows exactly as given.
        entries.append(parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return entries.join(QStringLiteral(";;"));
}

void SetUpFileDialog(QFileDialog& dialog, const QString& title, const QString& filter,
                     QFileDialog::FileMode mode) {
    dialog.setFileMode(mode);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(QtFilterOf(filter).split(QStringLiteral(";;")));
    if (mode == QFileDialog::AnyFile) {
        // Saving asks before it replaces an existing file; the name is used as typed.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
    }
    // Without a title of its own the dialog keeps Qt's "Open" or "Save As".
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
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
    QFileDialog dialog(owner_);
    SetUpFileDialog(dialog, title, filter,
                    multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString QtInteraction::saveFile(const QString& title, const QString& filter) {
    QFileDialog dialog(owner_);
    SetUpFileDialog(dialog, title, filter, QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString QtInteraction::browseFolder(const QString& prompt, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(owner_, prompt, startFolder,
                                             QFileDialog::ShowDirsOnly);
}

void QtInteraction::openInDesktop(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace lumivox
