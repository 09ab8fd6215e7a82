/*
 * Keeps an export from writing its audio or subtitles over one of the run's own source files, or
 * to a place it cannot write. RunSources stores each source under its cleaned absolute path and,
 * when the file exists, its canonical path. OutputProblem checks an output against those keys
 * before the folder, name length, path length and read-only checks, and returns the first problem
 * found.
 */
#include "OutputChecks.h"

#include "base/PathHelpers.h"

#include <climits>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace lumivox {

namespace {

QStringList pathKeys(const QString& path) {
    // canonicalFilePath is empty for a missing file, so the lexical form is always a key and the
    // symlink-resolved one is added only when the path exists.
    QStringList keys{QDir::cleanPath(QFileInfo(path).absoluteFilePath())};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        keys.append(canonical);
    return keys;
}

} // namespace

void RunSources::add(const QString& source) {
    keys_.append(pathKeys(source));
}

bool RunSources::contains(const QString& path) const {
    // Any key of the path matching any key of a source counts, so a symlink to a source is caught
    // as well as the source's own name.
    for (const QString& key : pathKeys(path))
        if (keys_.contains(key))
            return true;
    return false;
}

// Lexical only: symlinks are not resolved, unlike RunSources.
bool SameFile(const QString& a, const QString& b) {
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

bool IsReadOnlyFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & S_IWUSR) == 0;
}

QString OutputProblem(const QString& output, const RunSources& sources, SubtitleFormat subtitles) {
    if (output.isEmpty())
        return QStringLiteral("Path not found");
    if (sources.contains(output))
        return QStringLiteral("not saved: %1 is a text file of this export").arg(output);
    // The subtitles beside the MP3 must not take the place of a source either ("story.srt"
    // exported beside itself with SRT subtitles).
    if (subtitles != SubtitleFormat::None && sources.contains(SubtitlePathFor(output, subtitles)))
        return QStringLiteral("not saved: %1 is a text file of this export")
            .arg(SubtitlePathFor(output, subtitles));
    if (!IsFolder(FolderOf(output)))
        return QStringLiteral("Path not found: %1").arg(FolderOf(output));
    if (QFile::encodeName(FileNameOf(output)).size() > NAME_MAX)
        return QStringLiteral("The file name %1 is too long (at most %2 bytes)")
            .arg(FileNameOf(output), QString::number(NAME_MAX));
    // PATH_MAX counts the terminating zero byte, so a path of exactly PATH_MAX bytes is already
    // too long.
    if (QFile::encodeName(output).size() >= PATH_MAX)
        return QStringLiteral("The path %1 is too long (at most %2 bytes)")
            .arg(output, QString::number(PATH_MAX - 1));
    if (IsReadOnlyFile(output))
        return QStringLiteral("not saved: %1 is read-only").arg(output);
    return QString();
}

} // namespace lumivox
