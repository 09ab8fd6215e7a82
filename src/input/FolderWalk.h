#pragma once

#include <atomic>
#include <functional>
#include <QString>
#include <QStringList>

// The folder walk behind "Add All Text Files In Folder" and folder drops: breadth-first over a
// folder tree, listing the files of each folder in the order the file system returns them.
// No widgets here; the window runs the walk on a worker thread.
namespace lumivox {

// What the walk asks of the file system. Tests replace it to make folders fail the way an
// unreadable folder does (we run as root, where chmod cannot take rights away).
class FolderSource {
public:
    virtual ~FolderSource() = default;

    struct SubFolder {
        QString name;
        bool link = false; // a symbolic link to a folder
    };
    // The folder's attribute value and whether it is the root; raises like fs::Folder::get.
    virtual int folderAttributes(const QString& path, bool& isRoot);
    // The subfolders in the order the file system lists them; raises for an unreadable folder.
    virtual QList<SubFolder> subFolders(const QString& path);
    // The names of the existing files (not folders) matching the pattern, in listing order;
    // nothing when the folder cannot be listed.
    virtual QStringList fileNames(const QString& folder, const QString& pattern);
};

// The file system itself.
FolderSource& RealFolders();

// A stop request for a walk that is running on another thread.
using CancelFlag = std::atomic<bool>;

// Receives the walk's failures that its error report shows (with the location text
// "...AddFolder.GetSubDirectories2016 "): the statement number and the description. May be
// called on the walk's thread.
using WalkReport = std::function<void(int statement, const QString& description)>;

// The walk's statement numbers that reports name: examining a folder, and the merge test of a
// found folder's attributes.
inline constexpr int kWalkExamineStatement = 108;
inline constexpr int kWalkMergeStatement = 128;

// True when a folder name holds a control character (below 32 or 127..159) or "?".
bool HasUnsafeNameChars(const QString& name);

// Whether a file name matches a pattern such as "*.txt", "*.*" or "a?c.*": "*" any run, "?" one
// character, letters compared without regard to case; "*.*" and "*" match every name.
bool MatchesFilePattern(const QString& name, const QString& pattern);

// The bare names of the existing files in the folder matching the pattern, hidden files
// included, folders excluded, in the order the file system lists them.
QStringList ListFolderFiles(const QString& folder, const QString& pattern,
                            FolderSource& source = RealFolders());

// Appends to the folder list (each entry ending in "/") every accepted subfolder, breadth
// first: all first-level folders, then the second level grouped by parent, and so on. Folders
// that fail with "Permission denied" or "Path not found" are dropped from the list without a
// message (other failures of a folder's examination are silent too); a failure in the merge of
// the found folders, and anything that is no file-system failure, goes to report. Symbolic
// links to folders are not followed.
void GetSubDirectories2016(QStringList& folders, bool recurse, FolderSource& source = RealFolders(),
                           const CancelFlag* cancel = nullptr, const WalkReport& report = {});

// Calls append for every accepted file matching the pattern in the folder and below: folder by
// folder in walk order, files in listing order. Names starting with "~" and files whose
// attribute value is exactly hidden + archive (34) are skipped. Failures are handled and
// reported as in GetSubDirectories2016; the folders that could not be read (permission
// denied) are also added to `unreadable` when given, for the caller to name them.
void ImportFolderTree(const QString& folder, const QString& pattern,
                      const std::function<void(const QString&)>& append,
                      FolderSource& source = RealFolders(), const CancelFlag* cancel = nullptr,
                      const WalkReport& report = {}, QStringList* unreadable = nullptr);

} // namespace lumivox
