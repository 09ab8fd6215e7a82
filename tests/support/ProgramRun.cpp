/*
 * Runs a child program inside a test's private world: its settings folder and TEMP point into the
 * TestEnv, plus any extra variables. RunProgram feeds the child standard input and collects its
 * output, exit code and error text, folding a failed start, a time-out or a crash into status -1.
 */
#include "ProgramRun.h"

#include <QProcess>

namespace lumivox::test {

bool StartProgram(QProcess& p, const TestEnv& env, const QString& program, const QStringList& args,
                  const QProcessEnvironment& extra) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), env.path(QStringLiteral("config")));
    e.insert(QStringLiteral("TEMP"), env.tempFolder());
    // Extra variables go in last, so on a name clash they override the private ones.
    e.insert(extra);
    p.setProcessEnvironment(e);
    p.start(program, args);
    return p.waitForStarted(30000);
}

ProgramResult RunProgram(const TestEnv& env, const QString& program, const QStringList& args,
                         const QByteArray& input, const QProcessEnvironment& extra) {
    QProcess p;
    if (!StartProgram(p, env, program, args, extra))
        return {-1, {}, p.errorString().toUtf8()};
    p.write(input);
    // Closing the write channel gives the child end-of-file, so a child that reads all its input
    // does not hang.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        // A child past two minutes is killed; what it wrote so far is kept, and the error text is
        // marked as a time-out.
        p.kill();
        p.waitForFinished(10000);
        return {-1, p.readAllStandardOutput(), "timed out\n" + p.readAllStandardError()};
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return {-1, p.readAllStandardOutput(), "crashed\n" + p.readAllStandardError()};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

ProgramResult RunLumivox(const TestEnv& env, const QStringList& args, const QByteArray& input) {
    return RunProgram(env, BuildFolder() + QStringLiteral("/lumivox"), args, input);
}

} // namespace lumivox::test
