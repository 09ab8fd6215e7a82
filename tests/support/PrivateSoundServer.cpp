/*
 * Runs a shell script to start and stop a private sound server, reads the server's address and
 * runtime folder from the script's output, and swaps them into this process's environment. start()
 * records whether each variable existed and its old value before overwriting it, and stop()
 * restores or unsets each one. stop() does nothing once runtime_ is empty, so the destructor's
 * call is harmless after an explicit stop.
 */
#include "PrivateSoundServer.h"

#include <QProcess>
#include <QRegularExpression>
#include <tuple>

namespace lumivox::test {

namespace {
const QString kScript = QStringLiteral(LUMIVOX_SOURCE_DIR "/scripts/pulse-null-sink.sh");
constexpr int kScriptMsecs = 30000;
} // namespace

PrivateSoundServer::~PrivateSoundServer() {
    stop();
}

bool PrivateSoundServer::start() {
    QProcess script;
    script.start(QStringLiteral("bash"), {kScript, QStringLiteral("start")});
    // A script that times out or exits non-zero is killed and counts as a failed start, with the
    // environment unchanged.
    if (!script.waitForFinished(kScriptMsecs) || script.exitCode() != 0) {
        script.kill();
        script.waitForFinished(kScriptMsecs);
        return false;
    }
    // The script prints "export NAME=value" lines.
    const QString out = QString::fromLocal8Bit(script.readAllStandardOutput());
    const QRegularExpression line(QStringLiteral("^export (\\w+)=(.*)$"),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1) == QLatin1String("XDG_RUNTIME_DIR"))
            runtime_ = m.captured(2);
        else if (m.captured(1) == QLatin1String("PULSE_SERVER"))
            address_ = m.captured(2);
    }
    // Both values are needed; with either one missing, start() fails before the environment is
    // touched.
    if (runtime_.isEmpty() || address_.isEmpty())
        return false;
    // The old state is saved before the overwrite, so stop() can tell a variable that was unset
    // from one that was empty.
    hadServer_ = qEnvironmentVariableIsSet("PULSE_SERVER");
    hadRuntime_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    oldServer_ = qgetenv("PULSE_SERVER");
    oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("PULSE_SERVER", address_.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime_.toLocal8Bit());
    return true;
}

void PrivateSoundServer::stop() {
    // Nothing was started, or it was already stopped.
    if (runtime_.isEmpty())
        return;
    QProcess script;
    script.start(QStringLiteral("bash"), {kScript, QStringLiteral("stop"), runtime_});
    if (!script.waitForFinished(kScriptMsecs)) {
        script.kill();
        script.waitForFinished(kScriptMsecs);
    }
    // Cleared before the restore, so running() reports false and a second stop() returns at once.
    runtime_.clear();
    for (const auto& [name, had, old] : {std::tuple{"PULSE_SERVER", hadServer_, oldServer_},
                                         std::tuple{"XDG_RUNTIME_DIR", hadRuntime_, oldRuntime_}}) {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
}

} // namespace lumivox::test
