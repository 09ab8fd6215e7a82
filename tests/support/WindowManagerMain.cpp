// The main of window tests under a real window manager: a private Xvfb with openbox for the
// whole program, the Qt application on it. Without the X programs the tests skip themselves.
#include "support/WindowManagerMain.h"

#include "export/AudiobookJob.h"
#include "export/SpeechProcess.h"

#include <gtest/gtest.h>
#include <memory>
#include <QApplication>

namespace lumivox::test {

namespace {
XServer* server = nullptr;
QStringList missing;
} // namespace

XServer* SharedXServer() {
    return server;
}

QStringList MissingXPrograms() {
    return missing;
}

} // namespace lumivox::test

int main(int argc, char** argv) {
    using namespace lumivox::test;
    // Exports in the tests start this program as their speech child: it must not start another
    // X server and run the tests again.
    if (const auto status = lumivox::RunSpeechWorkerIfAsked(argc, argv))
        return *status;
    // M4B and Opus files are encoded in a child of the program itself.
    if (const auto status = lumivox::RunAudiobookWorkerIfAsked(argc, argv))
        return *status;
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no X server.
    const bool listing = ::testing::GTEST_FLAG(list_tests);
    std::unique_ptr<XServer> owned;
    missing = XServer::missingPrograms();
    if (!listing && missing.isEmpty()) {
        owned = std::make_unique<XServer>();
        owned->start();
        server = owned.get();
    }
    if (owned && owned->error().isEmpty()) {
        qputenv("DISPLAY", owned->display());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Lumivox"));
        status = RUN_ALL_TESTS();
    }
    server = nullptr;
    return status;
}
