#pragma once

#include "TestEnv.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lumivox::test {

struct ProgramResult {
    int status = -1;
    QByteArray out, err;
};

// Starts a program with the test's private settings and temporary folder; false when it could
// not be started.
bool StartProgram(QProcess& process, const TestEnv& env, const QString& program,
                  const QStringList& args,
                  const QProcessEnvironment& extra = QProcessEnvironment());

// Runs a program with the test's private settings and temporary folder, feeding it input on
// standard input; waits at most two minutes.
ProgramResult RunProgram(const TestEnv& env, const QString& program, const QStringList& args,
                         const QByteArray& input = {},
                         const QProcessEnvironment& extra = QProcessEnvironment());

// The built lumivox program.
ProgramResult RunLumivox(const TestEnv& env, const QStringList& args, const QByteArray& input = {});

} // namespace lumivox::test
