#pragma once

#include <QObject>
#include <QString>

namespace lumivox {

class Form1;
class Procedure;

// The save options: Option1 "Save results to this folder:" with Frame8 (Text3 and the "..."
// browse button PushButton9), or Option2 "Save results in folder of original file"; and the
// audio format (Combo2, the "AudioFormat" setting, MP3 unless chosen). Every change is stored
// at once.
class OutputFolderOptions : public QObject {
    Q_OBJECT
public:
    explicit OutputFolderOptions(Form1& form, QObject* parent = nullptr);

    // Start-up steps 12-14 ([148]-[158]): Text3, Option1, Option2 from the settings, then
    // Frame8 enabled exactly when Option1 is selected.
    void restoreAtStartUp(Procedure& p);

    void PushButton9_Click();

private:
    void optionClick();
    void text3Change(const QString& text);
    void formatChange(const QString& name);

    Form1& form_;
};

// The message refusing an output folder in which no file can be made, naming it; empty when
// files can be made there.
QString UnwritableFolderMessage(const QString& folder);

// The folder browser opened at the start folder; empty text when cancelled.
QString FolderBrowser(Form1& owner, const QString& prompt, const QString& startFolder);

} // namespace lumivox
