// Starts the main window as the program does, waits until it has been shown and painted, and
// saves a picture of it. scripts/screenshot.sh runs it under Xvfb for the README.
#include "base/SettingsStore.h"
#include "window/Form1.h"
#include "window/QtInteraction.h"

#include <cstdio>
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lumivox_screenshot OUT.png\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // A fresh settings file, so the picture shows what a first start shows.
    QTemporaryDir dir;
    lumivox::SettingsStore settings(dir.filePath(QStringLiteral("settings.ini")));
    lumivox::QtInteraction ui;
    lumivox::Form1 form(ui, settings);
    ui.setOwner(&form);
    if (!form.Form_Load())
        return 1;
    form.show();
    int status = 1;
    QTimer::singleShot(1500, &app, [&] {
        status = form.grab().save(out) ? 0 : 1;
        std::printf("window %dx%d, title \"%s\" -> %s\n", form.width(), form.height(),
                    qPrintable(form.windowTitle()), qPrintable(out));
        app.quit();
    });
    app.exec();
    return status;
}
