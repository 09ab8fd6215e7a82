#pragma once

#include "TestEnv.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lumivox::test {

struct ProgramResult {
    int status = -1;
    QByteArray out, err;
};

// Runs a program with the test's private settings and temporary folder, feeding it input on
// standard input; waits at most two minutes.
ProgramResult RunProgram(const TestEnv& env, const QString& program, const QStringList& args,
                         const QByteArray& input = {},
                         const QProcessEnvironment& extra = QProcessEnvironment());

// The built lumivox program.
ProgramResult RunLumivox(const TestEnv& env, const QStringList& args, const QByteArray& input = {});

} // namespace lumivox::test
