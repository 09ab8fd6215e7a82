#include "Failure.h"

#include "PathHelpers.h"

#include <cerrno>
#include <cstring>

namespace lumivox {

Failure FailureForErrno(int err, const QString& path) {
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return Failure::diskFull(path);
    case ENAMETOOLONG:
        return Failure::nameTooLong(path);
    case EACCES:
    case EPERM:
    case EROFS:
        return Failure::accessDenied(path);
    case ENOENT:
        // A missing file in an existing folder is "File not found"; a missing folder on the
        // way is "Path not found".
        if (path.isEmpty() || FolderOf(path).isEmpty() || IsFolder(FolderOf(path)))
            return Failure::notFound(path);
        return Failure::pathNotFound(path);
    case ENOTDIR:
    case ELOOP:
        return Failure::pathNotFound(path);
    default:
        return {FailureKind::Other, QString::fromLocal8Bit(std::strerror(err)), path};
    }
}

QString ReasonForErrno(int err) {
    return FailureForErrno(err, QString()).description();
}

} // namespace lumivox
