#include "support/TestEnv.h"
#include "support/WindowManagerMain.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <string>

using namespace lumivox;

// The program on screens of several sizes and scales, each a private Xvfb with openbox: the
// window, its frame included, lies wholly on the screen.

namespace {

struct ScreenCase {
    const char* screen; // Xvfb's "WIDTHxHEIGHTxDEPTH"
    const char* scale;  // QT_SCALE_FACTOR
    int width, height;  // of the screen, in device pixels
    bool natural;       // the window has room for its natural size (1064x593 at the scale)
};

class OnScreen : public ::testing::TestWithParam<ScreenCase> {};

} // namespace

TEST_P(OnScreen, TheWholeWindowLiesOnTheScreen) {
    if (const QStringList missing = test::MissingXPrograms(); !missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.join(", ").toStdString();
    const ScreenCase c = GetParam();
    test::TestEnv env;
    test::XServer server(c.screen);
    ASSERT_TRUE(server.start()) << server.error().toStdString();

    QProcess program;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DISPLAY", QString::fromLatin1(server.display()));
    e.insert("QT_QPA_PLATFORM", "xcb");
    e.insert("QT_SCALE_FACTOR", c.scale);
    e.insert("XDG_CONFIG_HOME", env.path("config"));
    e.insert("TEMP", env.tempFolder());
    program.setProcessEnvironment(e);
    program.start(test::BuildFolder() + "/lumivox", {});
    ASSERT_TRUE(program.waitForStarted(30000));

    // The window once the window manager has framed it and it has settled where it goes.
    const QRect screen(0, 0, c.width, c.height);
    QRect frame;
    QElapsedTimer clock;
    clock.start();
    unsigned long id = 0;
    while (clock.elapsed() < 30000 && program.state() == QProcess::Running) {
        id = id ? id : server.windowWithTitle("Lumivox");
        frame = id ? server.framedGeometry(id) : QRect();
        if (frame.isValid() && screen.contains(frame) && clock.elapsed() > 2000)
            break;
        QThread::msleep(200);
    }
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(10000);
    }
    ASSERT_NE(id, 0u) << "the window never appeared";
    ASSERT_TRUE(frame.isValid());
    EXPECT_TRUE(screen.contains(frame))
        << c.screen << " at scale " << c.scale << ": the framed window is at " << frame.x() << ","
        << frame.y() << " " << frame.width() << "x" << frame.height();
    const double scale = QByteArray(c.scale).toDouble();
    if (c.natural) {
        EXPECT_GE(frame.width(), int(1064 * scale));
        EXPECT_GE(frame.height(), int(593 * scale));
    } else {
        // As large as the screen allows.
        EXPECT_GE(frame.width(), c.width * 9 / 10);
        EXPECT_GE(frame.height(), c.height * 9 / 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, OnScreen,
                         ::testing::Values(ScreenCase{"1024x600x24", "1", 1024, 600, false},
                                           ScreenCase{"1920x1080x24", "2", 1920, 1080, false},
                                           ScreenCase{"1280x1024x24", "1", 1280, 1024, true}),
                         [](const ::testing::TestParamInfo<ScreenCase>& screen) {
                             return std::to_string(screen.param.width) + "x" +
                                    std::to_string(screen.param.height) + "AtScale" +
                                    screen.param.scale;
                         });
