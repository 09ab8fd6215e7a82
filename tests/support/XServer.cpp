/*
 * Starts a virtual X display with a window manager on it, then queries windows through
 * command-line tools run against that display. start() launches Xvfb, reads the display number it
 * picks, starts openbox with DISPLAY set, and polls wmctrl until openbox answers; either failure
 * sets error_ and stops whatever was started. Every query goes through run(), which returns a null
 * array on any failure and an empty but non-null one on success without output. Both children are
 * tied to this process's death, and stop() ends openbox before Xvfb.
 */
#include "XServer.h"

#include <algorithm>
#include <csignal>
#include <limits>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <sys/prctl.h>

namespace lumivox::test {

namespace {

constexpr int kStartMsecs = 30000;
constexpr int kToolMsecs = 30000;

// The X server and the window manager end with the test program, however it ends: a test
// killed by its time limit must not leave them running.
void tieToThisProcess(QProcess& process) {
    // PR_SET_PDEATHSIG is set in the child between fork and exec, so the kernel sends the child
    // SIGKILL when its parent ends.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

void end(std::unique_ptr<QProcess>& process) {
    if (!process)
        return;
    // A polite terminate first, then a kill if the process does not end within the tool limit;
    // reset drops the process, so a repeated end() does nothing.
    process->terminate();
    if (!process->waitForFinished(kToolMsecs)) {
        process->kill();
        process->waitForFinished(kToolMsecs);
    }
    process.reset();
}

} // namespace

XServer::~XServer() {
    stop();
}

QStringList XServer::missingPrograms() {
    QStringList missing;
    for (const char* program : {"Xvfb", "openbox", "wmctrl", "xprop", "xwininfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            missing << QString::fromLatin1(program);
    return missing;
}

bool XServer::start() {
    // Xvfb picks a free display number itself and writes it to standard output.
    xvfb_ = std::make_unique<QProcess>();
    tieToThisProcess(*xvfb_);
    // -displayfd 1 makes Xvfb write its chosen display number to standard output; TCP listening is
    // off.
    xvfb_->start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QString::fromLatin1(screen_), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    QElapsedTimer clock;
    clock.start();
    // Waits in one-second slices for that line, giving up at the start limit or when Xvfb has
    // exited.
    while (!xvfb_->canReadLine() && clock.elapsed() < kStartMsecs &&
           xvfb_->state() != QProcess::NotRunning)
        xvfb_->waitForReadyRead(1000);
    if (!xvfb_->canReadLine()) {
        error_ = QStringLiteral("Xvfb did not start: ") +
                 QString::fromLocal8Bit(xvfb_->readAllStandardError());
        stop();
        return false;
    }
    // A printed number such as 99 becomes the display name ":99".
    display_ = ':' + xvfb_->readLine().trimmed();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_));
    openbox_ = std::make_unique<QProcess>();
    tieToThisProcess(*openbox_);
    openbox_->setProcessEnvironment(env);
    openbox_->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    clock.restart(); // the window manager has the whole start time of its own
    // The window manager is ready once it answers for itself.
    while (run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}).isEmpty() &&
           clock.elapsed() < kStartMsecs && openbox_->state() != QProcess::NotRunning)
        QThread::msleep(50);
    // Asked once more after the loop, since the loop may also have ended by time-out or because
    // openbox exited.
    if (run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}).isEmpty()) {
        error_ = QStringLiteral("openbox did not start: ") +
                 QString::fromLocal8Bit(openbox_->readAllStandardError());
        stop();
        return false;
    }
    return true;
}

void XServer::stop() {
    // openbox goes first, while its display still exists.
    end(openbox_);
    end(xvfb_);
}

QByteArray XServer::run(const QString& program, const QStringList& arguments) const {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")); // titles as UTF-8
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    if (!tool.waitForFinished(kToolMsecs)) {
        tool.kill();
        tool.waitForFinished(kToolMsecs);
        return QByteArray();
    }
    // A crash or a non-zero exit counts as failure and gives a null result.
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QByteArray();
    const QByteArray out = tool.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out; // succeeded without output: empty, not null
}

QList<std::pair<unsigned long, QString>> XServer::managedWindows() const {
    // "0x01200007  0 host Title": the id, the desktop, the client's host, the title.
    const QString listing =
        QString::fromUtf8(run(QStringLiteral("wmctrl"), {QStringLiteral("-l")}));
    // Captures the hex id without its 0x and the rest of the line as the title; the desktop number
    // may be negative.
    static const QRegularExpression line(QStringLiteral("^0x([0-9a-f]+) +-?\\d+ \\S+ (.*)$"),
                                         QRegularExpression::MultilineOption);
    QList<std::pair<unsigned long, QString>> windows;
    for (auto it = line.globalMatch(listing); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // For "0x01200007  0 host Title" the id is 0x1200007 = 18874375 and the title is "Title";
        // an empty title is kept as an empty, non-null string.
        windows.append({m.captured(1).toULong(nullptr, 16),
                        m.captured(2).isNull() ? QStringLiteral("") : m.captured(2)});
    }
    return windows;
}

QString XServer::managedTitle(unsigned long windowId) const {
    // Each call runs wmctrl afresh, so the result follows the window manager's current list.
    for (const auto& [id, title] : managedWindows())
        if (id == windowId)
            return title;
    return QString();
}

unsigned long XServer::windowWithTitle(const QString& wanted) const {
    for (const auto& [id, title] : managedWindows())
        if (title == wanted)
            return id;
    // 0 when no managed window has exactly that title.
    return 0;
}

QRect XServer::framedGeometry(unsigned long windowId) const {
    const QString id = QString::number(windowId);
    const QString info =
        QString::fromUtf8(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}));
    const auto field = [&info](const char* name) {
        const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral(":\\s*(-?\\d+)"));
        const QRegularExpressionMatch m = re.match(info);
        return m.hasMatch() ? m.captured(1).toInt() : std::numeric_limits<int>::min();
    };
    const int x = field("Absolute upper-left X"), y = field("Absolute upper-left Y");
    const int width = field("Width"), height = field("Height");
    // Any field missing from xwininfo's output gives an empty rect.
    if (std::min({x, y, width, height}) == std::numeric_limits<int>::min())
        return QRect();
    // _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
    const QString extents =
        QString::fromUtf8(run(QStringLiteral("xprop"),
                              {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}));
    // Takes what follows "=" and splits it on commas: " 1, 1, 20, 1" gives four parts, left 1,
    // right 1, top 20 and bottom 1.
    const QStringList parts = extents.section(u'=', 1).split(u',', Qt::SkipEmptyParts);
    // Anything other than four values also gives an empty rect.
    if (parts.size() != 4)
        return QRect();
    const int left = parts[0].trimmed().toInt(), right = parts[1].trimmed().toInt();
    const int top = parts[2].trimmed().toInt(), bottom = parts[3].trimmed().toInt();
    // Grows the client rect by the frame: a client at (100,120) of size 400x300 with extents
    // 1,1,20,1 gives (99,100) of size 402x321.
    return QRect(x - left, y - top, width + left + right, height + top + bottom);
}

QString XServer::netWmName(unsigned long windowId) const {
    const QString out = QString::fromUtf8(
        run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(windowId), QStringLiteral("_NET_WM_NAME")}));
    // _NET_WM_NAME(UTF8_STRING) = "Title"
    const qsizetype open = out.indexOf(QStringLiteral("= \""));
    // No quoted value in xprop's output gives an empty title.
    if (open < 0)
        return QString();
    // Skips the three characters = space quote, trims trailing whitespace, then drops the closing
    // quote.
    QString title = out.mid(open + 3).trimmed();
    title.chop(1); // the closing quote
    return title;
}

} // namespace lumivox::test
