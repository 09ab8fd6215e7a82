/*
 * Builds the window's input side and wires the sample-files button. Start-up calls forward to
 * these parts as numbered steps of the form's loading Procedure.
 */
#include "InputArea.h"

#include "base/ErrorReport.h"
#include "base/PathHelpers.h"
#include "FileList.h"
#include "FileListItems.h"
#include "Form1.h"
#include "HandlerLocations.h"
#include "input/SampleList.h"
#include "OutputFolderOptions.h"
#include "TextPanel.h"

#include <QPushButton>
#include <QTreeWidget>

namespace lumivox {

// Members are built in their declaration order, the text panel before the file list, so the
// reference handed to FileList is already valid.
InputArea::InputArea(Form1& form)
    : form_(form), textPanel_(std::make_unique<TextPanel>(form)),
      fileList_(std::make_unique<FileList>(form, *textPanel_)),
      options_(std::make_unique<OutputFolderOptions>(form)) {
    connect(form.PushButton11, &QPushButton::clicked, this, &InputArea::PushButton11_Click);
}

// Defined here, where the three owned types are complete, so their unique_ptrs can be destroyed.
InputArea::~InputArea() = default;

void InputArea::recordSampleFilesAtStartUp(Procedure& p) {
    // Checked twice at start-up, as statements 110 and 130 of the form's loading.
    p.step(110, [&] { RecordSampleFilesOnce(form_.settings()); });
    p.step(130, [&] { RecordSampleFilesOnce(form_.settings()); });
}

void InputArea::restoreSaveOptionsAtStartUp(Procedure& p) {
    options_->restoreAtStartUp(p);
}

void InputArea::PushButton11_Click() {
    LoadSampleFiles(form_);
}

void LoadSampleFiles(Form1& form) {
    Procedure p(form.ui(), locations::PushButton11_Click);
    QStringList parts;
    p.step(100, [&] { parts = RecordedSampleFiles(form.settings()); });
    p.step(102, [&] {
        // A part that is missing on disk or already listed is skipped, so a second click adds
        // nothing new.
        for (const QString& part : std::as_const(parts))
            if (FileExists(part) && !ListContainsText(form.ListView1, part))
                AppendPaths(form.ListView1, {part});
    });
    p.step(104, [&] { OfferToOpenSamplesFolder(form); });
}

} // namespace lumivox
