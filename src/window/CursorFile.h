#pragma once

#include <QCursor>
#include <QString>

namespace lumivox {

// A cursor made from a picture file. A Windows cursor file (.cur) gives its picture and the hot
// spot stored with it; another picture Qt can read points with its top-left corner. Raises
// "Invalid picture" for anything else, a file that is not a regular file included (it is never
// opened, so a pipe cannot block the start).
QCursor LoadCursorFile(const QString& path);

} // namespace lumivox
