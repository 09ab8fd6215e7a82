#include "FolderWalk.h"

#include "util/Failure.h"
#include "util/FileSystem.h"
#include "util/PathHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>

namespace lumivox {

namespace {

constexpr qsizetype kMaxPathLength = 260;
// Hidden + system folders (and the same as links) are neither entered nor listed.
constexpr int kHiddenSystemFolder = 22;
constexpr int kHiddenSystemLink = 1046;
constexpr int kHiddenArchiveFile = 34;

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A folder is expanded and kept unless it is a hidden system folder (the root always is).
bool acceptedFolder(FolderSource& source, const QString& path) {
    bool root = false;
    const int attributes = source.folderAttributes(path, root);
    return root || (attributes != kHiddenSystemFolder && attributes != kHiddenSystemLink);
}

bool cancelled(const CancelFlag* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Examines one folder: its subfolders that the walk takes are appended to found.
void expandFolder(FolderSource& source, const QString& dir, QStringList& found) {
    if (!acceptedFolder(source, dir))
        return;
    for (const FolderSource::SubFolder& sub : source.subFolders(dir)) {
        // Links to folders are not followed: a link back up the tree would never end.
        if (sub.link)
            continue;
        if (sub.name.size() >= kMaxPathLength || HasUnsafeNameChars(sub.name) ||
            sub.name == QLatin1String(".") || sub.name == QLatin1String(".."))
            continue;
        found.append(dir + sub.name + kSeparator);
    }
}

} // namespace

int FolderSource::folderAttributes(const QString& path, bool& isRoot) {
    const fs::Folder folder = fs::Folder::get(path);
    isRoot = folder.isRootFolder();
    return folder.attributes();
}

QList<FolderSource::SubFolder> FolderSource::subFolders(const QString& path) {
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        fs::raiseForErrno(errno, path);
    const int fd = ::dirfd(dir);
    QList<SubFolder> result;
    while (const dirent* entry = ::readdir(dir)) {
        if (isDotOrDotDot(entry->d_name))
            continue;
        unsigned char type = entry->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN && ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        if (type == DT_DIR) {
            result.append({QFile::decodeName(entry->d_name), false});
        } else if (type == DT_LNK) {
            if (::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
                result.append({QFile::decodeName(entry->d_name), true});
        }
    }
    ::closedir(dir);
    return result;
}

QStringList FolderSource::fileNames(const QString& folder, const QString& pattern) {
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    const int fd = ::dirfd(dir);
    names.reserve(100);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_DIR || isDotOrDotDot(entry->d_name))
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!MatchesFilePattern(name, pattern))
            continue;
        // The entry must still be there and not be a folder (a link to one is a folder too).
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, 0) == 0 && !S_ISDIR(st.st_mode))
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

FolderSource& RealFolders() {
    static FolderSource source;
    return source;
}

bool HasUnsafeNameChars(const QString& name) {
    for (const QChar c : name) {
        const char16_t code = c.unicode();
        if (code < 32 || (code >= 127 && code <= 159) || code == u'?')
            return true;
    }
    return false;
}

bool MatchesFilePattern(const QString& name, const QString& pattern) {
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return true;
    // Glob match with backtracking to the last "*".
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

QStringList ListFolderFiles(const QString& folder, const QString& pattern, FolderSource& source) {
    const QString withSeparator = folder.endsWith(kSeparator) ? folder : folder + kSeparator;
    return source.fileNames(withSeparator, pattern);
}

void GetSubDirectories2016(QStringList& folders, bool recurse, FolderSource& source,
                           const CancelFlag* cancel) {
    QStringList found;
    // A copy: failing folders are removed from the list while it is walked.
    const QStringList examined = folders;
    for (const QString& dir : examined) {
        if (cancelled(cancel))
            return;
        if (!IsFolder(dir) || dir.size() >= kMaxPathLength)
            continue; // stays in the list, not expanded
        try {
            expandFolder(source, dir, found);
        } catch (const Failure& failure) {
            // An unreadable or vanished folder leaves the walk without a message; subfolders
            // found before the failure stay.
            if (failure.number() == failures::PermissionDeniedNumber ||
                failure.number() == failures::PathNotFoundNumber)
                folders.removeOne(dir);
        }
    }
    if (recurse && !found.isEmpty())
        GetSubDirectories2016(found, true, source, cancel);
    for (const QString& entry : std::as_const(found)) {
        if (cancelled(cancel))
            return;
        try {
            if (IsFolder(entry) && acceptedFolder(source, entry))
                folders.append(entry);
        } catch (const Failure&) {
            // Gone between the walk and the merge: not taken.
        }
    }
}

void ImportFolderTree(const QString& folder, const QString& pattern,
                      const std::function<void(const QString&)>& append, FolderSource& source,
                      const CancelFlag* cancel) {
    // The root folder already ends in a separator; others get one.
    QStringList folders{folder.endsWith(kSeparator) ? folder : folder + kSeparator};
    GetSubDirectories2016(folders, true, source, cancel);
    for (QString entry : std::as_const(folders)) {
        if (cancelled(cancel))
            return;
        entry.chop(1);
        for (const QString& name : ListFolderFiles(entry, pattern, source)) {
            if (name.startsWith(u'~'))
                continue; // office programs' temporary files
            const QString path = entry + kSeparator + name;
            // Only a dot-name carries the hidden bit, so only those can be hidden + archive.
            if (name.startsWith(u'.')) {
                try {
                    if (fs::attributesOf(path) == kHiddenArchiveFile)
                        continue;
                } catch (const Failure&) {
                    continue; // vanished since it was listed
                }
            }
            append(CollapseBackslashes(path));
        }
    }
}

} // namespace lumivox
