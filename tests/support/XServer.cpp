#include "XServer.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace lumivox::test {

namespace {

constexpr int kStartMsecs = 30000;
constexpr int kToolMsecs = 30000;

void end(std::unique_ptr<QProcess>& process) {
    if (!process)
        return;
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
    for (const char* program : {"Xvfb", "openbox", "wmctrl", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            missing << QString::fromLatin1(program);
    return missing;
}

bool XServer::start() {
    // Xvfb picks a free display number itself and writes it to standard output.
    xvfb_ = std::make_unique<QProcess>();
    xvfb_->start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    QElapsedTimer clock;
    clock.start();
    while (!xvfb_->canReadLine() && clock.elapsed() < kStartMsecs &&
           xvfb_->state() != QProcess::NotRunning)
        xvfb_->waitForReadyRead(1000);
    if (!xvfb_->canReadLine()) {
        error_ = QStringLiteral("Xvfb did not start: ") +
                 QString::fromLocal8Bit(xvfb_->readAllStandardError());
        stop();
        return false;
    }
    display_ = ':' + xvfb_->readLine().trimmed();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display_));
    openbox_ = std::make_unique<QProcess>();
    openbox_->setProcessEnvironment(env);
    openbox_->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // The window manager is ready once it answers for itself.
    while (run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}).isEmpty() &&
           clock.elapsed() < kStartMsecs && openbox_->state() != QProcess::NotRunning)
        QThread::msleep(50);
    if (run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}).isEmpty()) {
        error_ = QStringLiteral("openbox did not start: ") +
                 QString::fromLocal8Bit(openbox_->readAllStandardError());
        stop();
        return false;
    }
    return true;
}

void XServer::stop() {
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
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QByteArray();
    const QByteArray out = tool.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out; // succeeded without output: empty, not null
}

QString XServer::managedTitle(unsigned long windowId) const {
    // "0x01200007  0 host Title": the id, the desktop, the client's host, the title.
    const QString listing =
        QString::fromUtf8(run(QStringLiteral("wmctrl"), {QStringLiteral("-l")}));
    static const QRegularExpression line(QStringLiteral("^0x([0-9a-f]+) +-?\\d+ \\S+ (.*)$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(listing); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).toULong(nullptr, 16) == windowId)
            return m.captured(2).isNull() ? QStringLiteral("") : m.captured(2);
    }
    return QString();
}

QString XServer::netWmName(unsigned long windowId) const {
    const QString out = QString::fromUtf8(
        run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(windowId), QStringLiteral("_NET_WM_NAME")}));
    // _NET_WM_NAME(UTF8_STRING) = "Title"
    const qsizetype open = out.indexOf(QStringLiteral("= \""));
    if (open < 0)
        return QString();
    QString title = out.mid(open + 3).trimmed();
    title.chop(1); // the closing quote
    return title;
}

} // namespace lumivox::test
