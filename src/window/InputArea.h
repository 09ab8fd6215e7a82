#pragma once

#include <memory>
#include <QObject>

namespace lumivox {

class FileList;
class Form1;
class OutputFolderOptions;
class Procedure;
class TextPanel;

// The window's input side: the file list and folder import, the text panel, the sample files
// and the save options. Made by the window, it connects itself to the window's controls.
class InputArea : public QObject {
    Q_OBJECT
public:
    explicit InputArea(Form1& form);
    ~InputArea() override;

    // Start-up steps 3-4 ([110], [130]): the sample files recorded while "Snapshot" is empty.
    void recordSampleFilesAtStartUp(Procedure& p);
    // Start-up steps 12-14 ([148]-[158]): the save options.
    void restoreSaveOptionsAtStartUp(Procedure& p);

    void PushButton11_Click(); // "Load Sample/Example Files"

    FileList& fileList() { return *fileList_; }
    TextPanel& textPanel() { return *textPanel_; }

private:
    Form1& form_;
    std::unique_ptr<TextPanel> textPanel_;
    std::unique_ptr<FileList> fileList_;
    std::unique_ptr<OutputFolderOptions> options_;
};

// Appends the recorded sample files that exist and are not listed yet, then offers to open the
// samples folder.
void LoadSampleFiles(Form1& form);

} // namespace lumivox
