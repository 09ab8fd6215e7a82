#include "FolderWalk.h"

#include "base/Failure.h"
#include "base/FileSystem.h"
#include "base/PathHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <optional>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivox {

namespace {

constexpr qsizetype kMaxPathLength = 260;
// A dot-file is skipped when its attributes are exactly these (a plain hidden file; a
// read-only one or a link is listed).
constexpr int kHiddenArchiveFile = fs::Hidden | fs::Archive;

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A folder is expanded and kept. Its attributes are read all the same: a folder that cannot
// be read is the walk's failure to report. (Hidden system folders would be skipped, but no
// folder here carries the system bit, so that test could never fire and is gone.)
bool acceptedFolder(FolderSource& source, const QString& path) {
    bool root = false;
    source.folderAttributes(path, root);
    return true;
}

bool cancelled(const CancelFlag* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Hands a failure that is not the file system's (memory, say) to the report; the walk goes on.
void reportUnexpected(const WalkReport& report, int statement) {
    QString description;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        description = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        description = QString::fromLocal8Bit(e.what());
    }
    if (report)
        report(statement, description);
}

void reportFailure(const WalkReport& report, int statement, const Failure& failure) {
    if (report)
        report(statement, failure.description());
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

// Appends the accepted files of one folder (its path ends in a separator).
void listFiles(const QString& dir, const QString& pattern,
               const std::function<void(const QString&)>& append, FolderSource& source) {
    const QString entry = dir.chopped(1);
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
        // Only a path with a doubled separator needs cleaning.
        append(path.contains(QLatin1String("//")) ? CollapseDoubledSeparators(path) : path);
    }
}

} // namespace

int FolderSource::folderAttributes(const QString& path, bool& isRoot) {
    const fs::Folder folder = fs::Folder::get(path);
    isRoot = folder.isRootFolder();
    return folder.attributes();
}

namespace {

// One reading of a folder: its subfolders and its other entries (with their types).
struct Listing {
    QString path;
    QList<FolderSource::SubFolder> subFolders;
    struct Entry {
        QByteArray name;
        unsigned char type;
    };
    QList<Entry> others;
    bool searchable = false;
};

// The entry's name, or nothing when the name's bytes do not form text that names the same file
// again (invalid UTF-8): such an entry cannot be listed by its path.
std::optional<QString> nameOf(const char* bytes) {
    QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) != bytes)
        return std::nullopt;
    return name;
}

Listing readListing(const QString& path) {
    const QByteArray nativePath = QFile::encodeName(path);
    DIR* dir = ::opendir(nativePath.constData());
    if (!dir)
        fs::raiseForErrno(errno, path);
    const int fd = ::dirfd(dir);
    Listing listing;
    listing.path = path;
    // In a folder that may be searched, a regular-file entry that was just listed is an
    // existing file whose metadata reads.
    listing.searchable = ::faccessat(AT_FDCWD, nativePath.constData(), X_OK, 0) == 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (isDotOrDotDot(entry->d_name))
            continue;
        unsigned char type = entry->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN && ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        if (type == DT_DIR) {
            if (const auto name = nameOf(entry->d_name))
                listing.subFolders.append({*name, false});
            continue;
        }
        if (type == DT_LNK && ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
            if (const auto name = nameOf(entry->d_name))
                listing.subFolders.append({*name, true});
            continue;
        }
        listing.others.append({QByteArray(entry->d_name), type});
    }
    ::closedir(dir);
    return listing;
}

// The walk reads each folder once: the files of the folder whose subfolders were just read
// are kept for the file listing that follows. One per thread, so walks may run side by side.
thread_local Listing lastListing;

} // namespace

QList<FolderSource::SubFolder> FolderSource::subFolders(const QString& path) {
    lastListing = readListing(path);
    return lastListing.subFolders;
}

QStringList FolderSource::fileNames(const QString& folder, const QString& pattern) {
    Listing listing;
    if (lastListing.path == folder) {
        listing = std::move(lastListing);
        lastListing = Listing();
    } else {
        try {
            listing = readListing(folder);
        } catch (const Failure&) {
            return {};
        }
    }
    QStringList names;
    names.reserve(100);
    const QByteArray nativeFolder = QFile::encodeName(folder);
    for (const Listing::Entry& entry : std::as_const(listing.others)) {
        const auto decoded = nameOf(entry.name.constData());
        if (!decoded)
            continue;
        const QString& name = *decoded;
        if (!MatchesFilePattern(name, pattern))
            continue;
        if (entry.type == DT_REG && listing.searchable) {
            names.append(name);
            continue;
        }
        // Links and other types: the entry must lead to an existing regular file. Pipes, sockets
        // and devices are no text files (reading a pipe would never end).
        struct stat st {};
        if (::stat((nativeFolder + entry.name).constData(), &st) == 0 && S_ISREG(st.st_mode))
            names.append(name);
    }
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
    // The common "*.ext": a plain ending compared without regard to case.
    if (pattern.startsWith(u'*') && !QStringView(pattern).mid(1).contains(u'*') &&
        !pattern.contains(u'?'))
        return name.endsWith(QStringView(pattern).mid(1), Qt::CaseInsensitive);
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
                           const CancelFlag* cancel, const WalkReport& report) {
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
            if (failure.kind() == FailureKind::AccessDenied ||
                failure.kind() == FailureKind::PathNotFound)
                folders.removeOne(dir);
        } catch (const std::exception&) {
            reportUnexpected(report, kWalkExamineStatement);
        }
    }
    lastListing = Listing(); // kept only for a file listing that follows at once
    if (recurse && !found.isEmpty())
        GetSubDirectories2016(found, true, source, cancel, report);
    for (const QString& entry : std::as_const(found)) {
        if (cancelled(cancel))
            return;
        try {
            if (IsFolder(entry) && acceptedFolder(source, entry))
                folders.append(entry);
        } catch (const Failure& failure) {
            // Gone between the walk and the merge, say: reported, not taken.
            reportFailure(report, kWalkMergeStatement, failure);
        } catch (const std::exception&) {
            reportUnexpected(report, kWalkMergeStatement);
        }
    }
}

void ImportFolderTree(const QString& folder, const QString& pattern,
                      const std::function<void(const QString&)>& append, FolderSource& source,
                      const CancelFlag* cancel, const WalkReport& report, QStringList* unreadable) {
    const auto noteUnreadable = [unreadable](const QString& dir, const Failure& failure) {
        if (unreadable && failure.kind() == FailureKind::AccessDenied)
            unreadable->append(dir);
    };
    // The same folders in the same order as GetSubDirectories2016 followed by a file listing
    // of each, but level by level: a folder's files are listed as soon as its place in that
    // order is settled, so files appear while the walk goes on, and each folder is read once.
    QStringList level{folder.endsWith(kSeparator) ? folder : folder + kSeparator};
    bool chosenFolder = true;
    while (!level.isEmpty()) {
        QStringList next;
        for (const QString& dir : std::as_const(level)) {
            if (cancelled(cancel))
                return;
            if (!chosenFolder) {
                // The merge of a found folder into the folder list.
                try {
                    if (!IsFolder(dir) || !acceptedFolder(source, dir))
                        continue; // not taken into the folder list
                } catch (const Failure& failure) {
                    // As in GetSubDirectories2016, where the folder's examination comes first:
                    // an unreadable or vanished folder has already left the list silently.
                    if (failure.kind() != FailureKind::AccessDenied &&
                        failure.kind() != FailureKind::PathNotFound)
                        reportFailure(report, kWalkMergeStatement, failure);
                    noteUnreadable(dir, failure);
                    continue;
                } catch (const std::exception&) {
                    reportUnexpected(report, kWalkMergeStatement);
                    continue;
                }
            }
            try {
                if (IsFolder(dir) && dir.size() < kMaxPathLength) {
                    try {
                        expandFolder(source, dir, next);
                    } catch (const Failure& failure) {
                        noteUnreadable(dir, failure);
                        if (failure.kind() == FailureKind::AccessDenied ||
                            failure.kind() == FailureKind::PathNotFound)
                            continue; // dropped from the list: no files
                    }
                }
                listFiles(dir, pattern, append, source);
            } catch (const Failure& failure) {
                reportFailure(report, kWalkExamineStatement, failure);
            } catch (const std::exception&) {
                reportUnexpected(report, kWalkExamineStatement);
            }
        }
        level = std::move(next);
        chosenFolder = false;
    }
    lastListing = Listing();
}

} // namespace lumivox
