#pragma once

#include "support/XServer.h"

#include <QStringList>

namespace lumivox::test {

// The private X server with openbox that WindowManagerMain.cpp starts for the whole test
// program (null when its programs are missing or while tests are only listed), and the
// programs that are missing.
XServer* SharedXServer();
QStringList MissingXPrograms();

} // namespace lumivox::test
