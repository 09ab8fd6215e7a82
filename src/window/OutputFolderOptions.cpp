#include "OutputFolderOptions.h"

#include "base/ErrorReport.h"
#include "base/Interaction.h"
#include "HandlerLocations.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "export/AudioFormat.h"
#include "Form1.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTemporaryFile>

namespace lumivox {

namespace {
QString key(const char* name) {
    return QString::fromLatin1(name);
}

// Sets an option button to a stored state. Setting one clears the other; clearing the selected
// one is refused by Qt's exclusive handling, yet the stored pair may say that neither is
// selected (the export then saves beside each source), so the clearing goes around it.
void setOption(QRadioButton* option, bool selected) {
    if (selected || !option->isChecked()) {
        option->setChecked(selected);
        return;
    }
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(true);
}
} // namespace

QString UnwritableFolderMessage(const QString& folder) {
    // A file made and removed at once is the one sure test: permissions, a read-only mount and
    // a full quota all show.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".lumivox-XXXXXX")));
    if (probe.open())
        return QString();
    return QStringLiteral("Folder can not be written:\r") + folder +
           QStringLiteral("\r\rPlease select another folder.");
}

QString FolderBrowser(Form1& owner, const QString& prompt, const QString& startFolder) {
    return owner.ui().browseFolder(prompt, startFolder);
}

OutputFolderOptions::OutputFolderOptions(Form1& form, QObject* parent)
    : QObject(parent), form_(form) {
    // Both option buttons share one handler. It runs when a button becomes selected, by a click
    // or by the program, like an option button's click; a button that is cleared raises none.
    for (QRadioButton* option : {form.Option1, form.Option2})
        connect(option, &QRadioButton::toggled, this, [this](bool selected) {
            if (selected)
                optionClick();
        });
    connect(form.Text3, &QLineEdit::textChanged, this, &OutputFolderOptions::text3Change);
    connect(form.PushButton9, &QPushButton::clicked, this, &OutputFolderOptions::PushButton9_Click);
    connect(form.Combo2, &QComboBox::currentTextChanged, this, &OutputFolderOptions::formatChange);
}

void OutputFolderOptions::optionClick() {
    SettingsStore& settings = form_.settings();
    settings.write(key(keys::Option1), BooleanText(form_.Option1->isChecked()));
    settings.write(key(keys::Option2), BooleanText(form_.Option2->isChecked()));
    form_.Frame8->setEnabled(form_.Option1->isChecked());
}

void OutputFolderOptions::text3Change(const QString& text) {
    form_.settings().write(key(keys::Text3), text);
}

void OutputFolderOptions::formatChange(const QString& name) {
    form_.settings().write(key(keys::AudioFormat), AudioFormatName(ParseAudioFormat(name)));
}

void OutputFolderOptions::restoreAtStartUp(Procedure& p) {
    SettingsStore& settings = form_.settings();
    {
        // The stored format is shown, not stored again; an unknown value shows MP3.
        const QSignalBlocker block(form_.Combo2);
        form_.Combo2->setCurrentText(
            AudioFormatName(ParseAudioFormat(settings.read(key(keys::AudioFormat), QString()))));
    }
    p.step(148, [&] { form_.Text3->setText(settings.read(key(keys::Text3), GetDesktopFolder())); });
    p.step(150, [&] {
        setOption(form_.Option1, settings.readBoolean(key(keys::Option1), QStringLiteral("1")));
    });
    p.step(152, [&] {
        setOption(form_.Option2, settings.readBoolean(key(keys::Option2), QStringLiteral("0")));
    });
    // With neither stored as chosen the export saves beside each source: the window shows that
    // choice, without storing anything the user did not choose.
    if (!form_.Option1->isChecked() && !form_.Option2->isChecked()) {
        const QSignalBlocker block(form_.Option2);
        form_.Option2->setChecked(true);
    }
    if (p.test(154, [&] { return form_.Option1->isChecked(); }))
        p.step(156, [&] { form_.Frame8->setEnabled(true); });
    else
        p.step(158, [&] { form_.Frame8->setEnabled(false); });
}

void OutputFolderOptions::PushButton9_Click() {
    Procedure p(form_.ui(), locations::PushButton9_Click);
    SettingsStore& settings = form_.settings();
    QString lastFolder;
    QString folder;
    p.step(100, [&] {
        lastFolder = settings.read(key(keys::LastFolder), QString());
        folder = FolderBrowser(form_, QStringLiteral("Please select folder:"), lastFolder);
    });
    if (p.test(102, [&] { return folder.isEmpty(); }))
        return;
    p.step(104, [&] { settings.write(key(keys::LastFolderDot), folder); });
    if (!folder.endsWith(kSeparator))
        p.step(106, [&] { form_.Text3->setText(folder + kSeparator); });
    else
        p.step(108, [&] { form_.Text3->setText(folder); });
}

} // namespace lumivox
