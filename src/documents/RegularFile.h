#pragma once

#include <QString>

namespace lumivox::documents {

// Why the path cannot be opened as a document without risk (missing, a folder, a pipe or
// device that could block, unreadable), or empty text when it is a readable regular file.
// Kept on its own so a shared check of the base layer can replace it.
QString RegularFileProblem(const QString& path);

} // namespace lumivox::documents
