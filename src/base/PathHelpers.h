#pragma once

#include <QString>

// Small path and existence helpers. Paths use the native separator "/"; the root is "/" and a
// leading "//" is kept as two.
namespace lumivox {

inline constexpr QChar kSeparator = u'/';

bool FileExists(const QString& path);     // the path (file or folder) exists; no wildcards
bool IsFolder(const QString& path);       // an existing folder
bool IsExistingFile(const QString& path); // an existing file (not a folder) whose metadata reads
QString StripExtension(const QString& path);
QString FileNameOf(const QString& path);
QString FolderOf(const QString& path);
QString CollapseDoubledSeparators(const QString& path);
QString GetShortPath(const QString& path); // no short names here: the path when it exists
QString GetDesktopFolder();                // with a trailing separator
QString ApplicationFolder();               // the folder of the executable, no trailing separator
// Points ApplicationFolder elsewhere (tests use a private folder); empty restores the default.
void SetApplicationFolder(const QString& folder);
// The folder of the program's data files (Samples, the cursor and icon files, the skin): the
// executable's folder when they are there (a build folder), else <prefix>/share/lumivox for an
// executable installed in <prefix>/bin. Follows SetApplicationFolder.
QString DataFolder();
QString DataFolderOf(const QString& programFolder);
QString TempFolder(); // "TEMP", else TMPDIR, else /tmp

} // namespace lumivox
