#include "base/ErrorReport.h"
#include "base/SettingsStore.h"
#include "cli/CommandLine.h"
#include "export/SpeechProcess.h"
#include "window/Form1.h"
#include "window/QtInteraction.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The export's speech children run this same program in a hidden mode.
    if (const auto status = lumivox::RunSpeechWorkerIfAsked(argc, argv))
        return *status;
    if (const auto status = lumivox::RunCommandLine(argc, argv))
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
    return app.exec();
}
