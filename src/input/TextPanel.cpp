/*
 * Handles the text panel's four buttons: opening a file into Text2, saving Text2, clearing it, and
 * showing the first sample file before offering to open the samples folder. Each handler runs its
 * work as numbered steps of a Procedure, with the hourglass pointer set around the slow steps. The
 * loadGeneration_ counter ties loads together: each load raises it, and a file read shows its text
 * only if no other load raised it in the meantime.
 */
#include "TextPanel.h"

#include "app/ErrorReport.h"
#include "app/Form1.h"
#include "app/Interaction.h"
#include "app/Locations.h"
#include "FolderWalk.h"
#include "SampleList.h"
#include "TextLoading.h"
#include "util/FileHelpers.h"
#include "util/PathHelpers.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

namespace lumivox {

void OfferToOpenSamplesFolder(Form1& form) {
    const QString question = QStringLiteral(
        "Would you like this software to open the folder where these sample files are stored "
        "(so that you can view them before working with them)?");
    // Only a Yes answer opens the samples folder through the desktop.
    if (form.ui().message(question, ApplicationTitle(), MessageButtons::YesNo, MessageIcon::None) ==
        MessageAnswer::Yes)
        form.ui().openInDesktop(QUrl::fromLocalFile(SamplesFolder() + kSeparator));
}

TextPanel::TextPanel(Form1& form, QObject* parent) : QObject(parent), form_(form) {
    connect(form.PushButton4, &QPushButton::clicked, this, &TextPanel::PushButton4_Click);
    connect(form.PushButton5, &QPushButton::clicked, this, &TextPanel::PushButton5_Click);
    connect(form.PushButton6, &QPushButton::clicked, this, &TextPanel::PushButton6_Click);
    connect(form.PushButton7, &QPushButton::clicked, this, &TextPanel::PushButton7_Click);
}

void TextPanel::showFileText(const QString& path) {
    // Taking a new generation number lets a later load, or a sample shown meanwhile, win over this
    // one.
    const quint64 generation = ++loadGeneration_;
    // The old text goes first, so the two are not held at once.
    form_.Text2->clear();
    const QString text = ReadTextWhileWaiting(form_.ui(), path);
    // Another load started while this read was waiting, so that load's text, not this one's,
    // belongs in Text2.
    if (generation != loadGeneration_)
        return;
    if (!text.isEmpty())
        form_.Text2->setPlainText(text);
}

void TextPanel::PushButton4_Click() {
    Procedure p(form_.ui(), locations::PushButton4_Click);
    QString path;
    p.step(100, [&] {
        // The dialog's own default title, one file only.
        const QStringList files =
            form_.ui().openFiles(QString(), QString::fromLatin1(kTextPanelFilter), false);
        path = files.value(0);
    });
    // A cancelled dialog leaves an empty path. Returning here skips the hourglass and leaves Text2
    // untouched.
    if (p.test(102, [&] { return path.isEmpty(); }))
        return;
    p.step(104, [&] { form_.setMousePointer(PointerHourglass); });
    p.step(106, [&] { showFileText(path); });
    p.step(108, [&] { form_.setMousePointer(PointerDefault); });
}

void TextPanel::PushButton5_Click() {
    Procedure p(form_.ui(), locations::PushButton5_Click);
    QString path;
    p.step(100, [&] {
        path = form_.ui().saveFile(QStringLiteral("Save"), QString::fromLatin1(kTextPanelFilter));
    });
    // As when opening, an empty path from a cancelled dialog ends the click before anything is
    // written.
    if (p.test(102, [&] { return path.isEmpty(); }))
        return;
    p.step(104, [&] { form_.setMousePointer(PointerHourglass); });
    // Written as UTF-8 to exactly the path chosen; an existing file is replaced.
    p.step(106, [&] { WriteFileText(form_.Text2->toPlainText(), path); });
    p.step(108, [&] { form_.setMousePointer(PointerDefault); });
}

void TextPanel::PushButton6_Click() {
    Procedure p(form_.ui(), locations::PushButton6_Click);
    p.step(100, [&] { form_.Text2->clear(); });
}

void TextPanel::PushButton7_Click() {
    Procedure p(form_.ui(), locations::PushButton7_Click);
    QStringList names;
    // Names come in file-system listing order, so the sample shown is the first one listed, not
    // the first alphabetically.
    p.step(100, [&] { names = ListFolderFiles(SamplesFolder(), QStringLiteral("*.*")); });
    if (p.test(102, [&] { return !names.isEmpty(); })) {
        p.step(104, [&] { form_.setMousePointer(PointerHourglass); });
        p.step(106, [&] {
            ++loadGeneration_; // a list click still loading must not overwrite this
            form_.Text2->setPlainText(ReadFileText(SamplesFolder() + kSeparator + names.value(0)));
        });
        p.step(108, [&] { form_.setMousePointer(PointerDefault); });
    }
    // Runs whether or not any sample was found.
    p.step(110, [&] { OfferToOpenSamplesFolder(form_); });
}

} // namespace lumivox
