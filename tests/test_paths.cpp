/*
 * Tests the path helpers. Table-driven cases cover splitting names and collapsing doubled
 * separators, and real files and folders made in a TestEnv temporary tree cover existence checks
 * and the data-folder lookup. The tables act as the helpers' specification, including empty input,
 * trailing separators and names that start with a dot.
 */
#include "base/PathHelpers.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using namespace lumivox;

TEST(Paths, NameHelpersTable) {
    // Each row gives one path and what StripExtension, FileNameOf and FolderOf must return for it.
    // FolderOf keeps the trailing separator and returns empty when the path has none.
    const struct {
        const char* path;
        const char* strip;
        const char* name;
        const char* folder;
    } cases[] = {
        {"/a.b/readme", "/a", "readme", "/a.b/"},
        {".profile", ".profile", ".profile", ""},
        {"", "", "", ""},
        {"/dir/", "/dir/", "", "/dir/"},
        {"name.txt", "name", "name.txt", ""},
        {"/docs/Report.txt", "/docs/Report", "Report.txt", "/docs/"},
        {"/docs/a.b.txt", "/docs/a.b", "a.b.txt", "/docs/"},
        {"/docs/.txt", "/docs/", ".txt", "/docs/"},
    };
    // StripExtension cuts at the last dot in the path, keeps a dot at the very first position, and
    // leaves a path with no dot unchanged.
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(StripExtension(path), c.strip) << c.path;
        EXPECT_EQ(FileNameOf(path), c.name) << c.path;
        EXPECT_EQ(FolderOf(path), c.folder) << c.path;
    }
}

TEST(Paths, CollapseDoubledSeparatorsTable) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/home//dir///file", "/home/dir//file"}, // pairs left to right: three become two
        {"/home////x", "/home//x"},               // four become two
        {"///server/share", "//server/share"},    // a leading run keeps exactly two
        {"//server//share", "//server/share"},
        {"/dir", "/dir"}, // the root stays a single separator
        {"dir//x", "dir/x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollapseDoubledSeparators(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(Paths, ExistenceTests) {
    test::TestEnv env;
    const QString file = env.writeFile("f.txt", "x");
    const QString folder = env.makeFolder("sub");
    const QString missing = env.path("missing.txt");
    EXPECT_TRUE(IsExistingFile(file));
    EXPECT_FALSE(IsExistingFile(folder));
    EXPECT_FALSE(IsExistingFile(missing));
    EXPECT_TRUE(IsFolder(folder));
    EXPECT_FALSE(IsFolder(file));
    EXPECT_FALSE(IsFolder(missing));
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(folder));
    EXPECT_FALSE(FileExists(missing));
    // A wildcard is not matched: f.txt exists, yet a pattern that would match it reports false.
    EXPECT_FALSE(FileExists(env.path("*.txt")));
    // GetShortPath returns an existing path unchanged and an empty string for a missing one.
    EXPECT_EQ(GetShortPath(file), file);
    EXPECT_EQ(GetShortPath(missing), "");
    EXPECT_TRUE(GetDesktopFolder().endsWith('/'));
    EXPECT_TRUE(IsFolder(GetDesktopFolder()));
}

// The data files are found beside the executable in a build folder, and in
// <prefix>/share/lumivox for an installed <prefix>/bin/lumivox.
TEST(Paths, DataFolderInTheBuildFolderOrTheInstalledPrefix) {
    test::TestEnv env;
    const QString build = env.makeFolder("build");
    env.makeFolder("build/Samples");
    const QString cursorOnly = env.makeFolder("cursor");
    env.writeFile("cursor/HAND-M.CUR", "x");
    const QString bin = env.makeFolder("usr/bin");
    const QString share = env.makeFolder("usr/share/lumivox");
    const QString bare = env.makeFolder("opt/bin"); // no data anywhere: the program's folder
    // A folder holding Samples or the cursor file is its own data folder. A bin folder with a
    // sibling share/lumivox maps to that folder instead.
    EXPECT_EQ(DataFolderOf(build), build);
    EXPECT_EQ(DataFolderOf(cursorOnly), cursorOnly);
    EXPECT_EQ(DataFolderOf(bin), share);
    EXPECT_EQ(DataFolderOf(bare), bare);

    SetApplicationFolder(bin);
    EXPECT_EQ(DataFolder(), share);
    // The application folder set here outlives this test, so it is cleared to keep DataFolder()
    // unaffected in other tests.
    SetApplicationFolder(QString());
}
