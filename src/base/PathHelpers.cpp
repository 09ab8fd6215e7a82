/*
 * Answers existence and type questions with stat on the path encoded by QFile::encodeName, and
 * splits and cleans path text at the last separator. It also resolves the program's folders: an
 * overridable application folder, the data folder derived from it, the desktop with a fallback to
 * home, and the temporary folder from the environment.
 */
#include "PathHelpers.h"

#include "Failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <sys/stat.h>

namespace lumivox {

namespace {
bool statPath(const QString& path, struct stat& st) {
    // An empty path counts as missing without calling stat.
    if (path.isEmpty())
        return false;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}
} // namespace

bool FileExists(const QString& path) {
    // A path holding * or ? is treated as a pattern and reported missing, even when such a name
    // exists.
    if (path.contains(u'*') || path.contains(u'?'))
        return false;
    struct stat st {};
    return statPath(path, st);
}

bool IsFolder(const QString& path) {
    struct stat st {};
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool IsExistingFile(const QString& path) {
    struct stat st {};
    // Anything that is not a folder counts, pipes and devices included.
    return statPath(path, st) && !S_ISDIR(st.st_mode);
}

QString StripExtension(const QString& path) {
    if (path.isEmpty())
        return path;
    // For "a/b.tar.gz" the last dot gives "a/b.tar"; "notes" with no dot stays whole.
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot at the first position (".profile") is not an extension.
    return dot >= 1 ? path.left(dot) : path;
}

QString FileNameOf(const QString& path) {
    const qsizetype sep = path.lastIndexOf(kSeparator);
    return sep < 0 ? path : path.mid(sep + 1);
}

QString FolderOf(const QString& path) {
    const qsizetype sep = path.lastIndexOf(kSeparator);
    // The folder keeps its trailing separator: "/a/b.txt" gives "/a/"; a bare name gives an empty
    // folder.
    return sep < 0 ? QString() : path.left(sep + 1);
}

QString CollapseDoubledSeparators(const QString& path) {
    static const QString doubled = QStringLiteral("//");
    static const QString single = QStringLiteral("/");
    qsizetype k = 0;
    while (k < path.size() && path[k] == kSeparator)
        ++k;
    // A single leading separator is the root and stays one; a leading run of two or more is a
    // network-style path and keeps exactly two.
    QString rest = path.mid(k);
    // For "//srv//x": k is 2, rest "srv//x" becomes "srv/x", and the result is "//srv/x".
    rest.replace(doubled, single);
    if (k == 0)
        return rest;
    return (k == 1 ? single : doubled) + rest;
}

QString GetShortPath(const QString& path) {
    return FileExists(path) ? path : QString();
}

QString GetDesktopFolder() {
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Many Linux machines have no desktop folder; the home folder is the next best place.
    if (desktop.isEmpty() || !IsFolder(desktop))
        desktop = QDir::homePath();
    if (desktop.isEmpty())
        throw failures::pathNotFound();
    return desktop.endsWith(kSeparator) ? desktop : desktop + kSeparator;
}

namespace {
QString& applicationFolderOverride() {
    static QString folder;
    return folder;
}
} // namespace

QString ApplicationFolder() {
    const QString& folder = applicationFolderOverride();
    // An empty override falls back to the executable's folder.
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

QString DataFolderOf(const QString& programFolder) {
    // A Samples folder or the cursor file beside the executable marks a build folder; otherwise
    // "/usr/bin" leads to "/usr/share/lumivox" after cleanPath.
    if (IsFolder(programFolder + QStringLiteral("/Samples")) ||
        FileExists(programFolder + QStringLiteral("/HAND-M.CUR")))
        return programFolder;
    const QString installed = QDir::cleanPath(programFolder + QStringLiteral("/../share/lumivox"));
    return IsFolder(installed) ? installed : programFolder;
}

QString DataFolder() {
    return DataFolderOf(ApplicationFolder());
}

void SetApplicationFolder(const QString& folder) {
    applicationFolderOverride() = folder;
}

QString TempFolder() {
    // TEMP is tried before TMPDIR, and an empty variable counts as unset.
    for (const char* name : {"TEMP", "TMPDIR"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("/tmp");
}

} // namespace lumivox
