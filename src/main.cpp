#include "base/ErrorReport.h"
#include "base/SettingsStore.h"
#include "cli/CommandLine.h"
#include "documents/ExtractionProcess.h"
#include "export/AudiobookJob.h"
#include "export/SpeechProcess.h"
#include "window/FileList.h"
#include "window/Form1.h"
#include "window/InputArea.h"
#include "window/QtInteraction.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The export's speech children run this same program in a hidden mode.
    if (const auto status = lumivox::RunSpeechWorkerIfAsked(argc, argv))
        return *status;
    // M4B and Opus files are encoded in a child of the program itself.
    if (const auto status = lumivox::RunAudiobookWorkerIfAsked(argc, argv))
        return *status;
    // Documents are read in children of the program itself, with limits.
    if (const auto status = lumivox::documents::RunExtractionWorkerIfAsked(argc, argv))
        return *status;
    QStringList files;
    if (const auto status = lumivox::RunCommandLine(argc, argv, files))
        return *status;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumivox"));
    lumivox::SettingsStore settings;
    lumivox::SetSupportAddress(settings.read(QString::fromLatin1(lumivox::keys::SupportAddress),
                                             QString::fromLatin1(lumivox::kDefaultSupportAddress)));
    lumivox::QtInteraction ui;
    lumivox::Form1 form(ui, settings);
    ui.setOwner(&form);
    if (!form.Form_Load())
        return 0;
    form.show();
    form.closeOnStopSignals();
    form.input->fileList().openPaths(files);
    return app.exec();
}
