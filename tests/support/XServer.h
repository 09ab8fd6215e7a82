#pragma once

#include <memory>
#include <QByteArray>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

namespace lumivox::test {

// A private X server (Xvfb) on a display number it picks itself, with the openbox window
// manager, for tests of what the window manager sees: titles, close requests.
class XServer {
public:
    // The screen: "WIDTHxHEIGHTxDEPTH".
    explicit XServer(QByteArray screen = "1280x1024x24") : screen_(std::move(screen)) {}
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The programs the tests need that are not installed (Xvfb, openbox, wmctrl, xprop).
    static QStringList missingPrograms();

    // Starts Xvfb and openbox and waits until the window manager answers. False (with the
    // reason in error()) when either did not come up.
    bool start();
    void stop();
    QByteArray display() const { return display_; } // e.g. ":3"
    QString error() const { return error_; }

    // Runs a tool on this display (with a bounded wait); its standard output, or a null array
    // when it failed.
    QByteArray run(const QString& program, const QStringList& arguments) const;
    // The window manager's title of a managed window ("wmctrl -l"), or a null text while it
    // does not manage the window.
    QString managedTitle(unsigned long windowId) const;
    // The window's _NET_WM_NAME as the X server holds it ("xprop"), or a null text.
    QString netWmName(unsigned long windowId) const;
    // The id of the managed window with this title ("wmctrl -l"), or 0.
    unsigned long windowWithTitle(const QString& title) const;
    // Where the window lies on the screen with the frame the window manager put around it
    // (xwininfo and _NET_FRAME_EXTENTS), in device pixels; an invalid rectangle when unknown.
    QRect framedGeometry(unsigned long windowId) const;

private:
    QList<std::pair<unsigned long, QString>> managedWindows() const;

    std::unique_ptr<QProcess> xvfb_, openbox_;
    QByteArray screen_;
    QByteArray display_;
    QString error_;
};

} // namespace lumivox::test
