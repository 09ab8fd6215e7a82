/*
 * Checks a path with stat and then access before it is opened, returning the first problem found
 * as a short message, or an empty string for a readable regular file.
 */
#include "RegularFile.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivox::documents {

QString RegularFileProblem(const QString& path) {
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (path.isEmpty() || ::stat(name.constData(), &info) != 0)
        return QStringLiteral("File not found");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("is a folder, not a file");
    // Pipes, sockets and devices are refused here.
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a regular file");
    if (::access(name.constData(), R_OK) != 0)
        return QStringLiteral("Permission denied");
    return QString();
}

} // namespace lumivox::documents
