/*
 * Checks the folder walk. It covers the name checks, listing one folder, breadth-first expansion
 * of a folder list with GetSubDirectories2016, and ImportFolderTree, which passes every matching
 * file path to a callback in walk order. WalkFixture builds a real tree under "tree" inside a
 * TestEnv. FailingFolders and FailingAttributes are FolderSource substitutes that throw chosen
 * Failures for chosen folder paths. With them the tests can check which failures drop a folder,
 * which keep it, and which are reported through a WalkReport. Folder paths in the walked lists end
 * with "/", and file paths are joined onto them.
 */
#include "base/Failure.h"
#include "input/FolderWalk.h"
#include "support/FailingFolders.h"
#include "support/TestEnv.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumivox;
using lumivox::test::FailingFolders;

namespace {

// A real tree in a private folder.
struct WalkFixture : ::testing::Test {
    test::TestEnv env;
    // Set in SetUp to the "tree" folder that every helper below writes into.
    QString root;

    void SetUp() override { root = env.makeFolder("tree"); }
    QString file(const QString& relative, const QByteArray& bytes = "text") {
        return env.writeFile("tree/" + relative, bytes);
    }
    QString folder(const QString& relative) { return env.makeFolder("tree/" + relative); }
    // Collects the callback's paths in the order ImportFolderTree delivers them. The default
    // source is the real file system.
    QStringList imported(const QString& pattern, FolderSource& source = RealFolders()) {
        QStringList paths;
        ImportFolderTree(
            root, pattern, [&](const QString& p) { paths.append(p); }, source);
        return paths;
    }
    // Strips root and one separator from each path. With root "/t/tree", "/t/tree/A/a.txt" becomes
    // "A/a.txt" and "/t/tree/" becomes "".
    QStringList relative(const QStringList& paths) {
        QStringList out;
        for (const QString& p : paths)
            out.append(p.mid(root.size() + 1));
        return out;
    }
};

} // namespace

// Unsafe means the controls below 32, 127, the C1 range up to 159, and '?'. Space, no-break space
// (160), accented letters, CJK and the empty name are all safe.
TEST(FolderNames, UnsafeCharactersAreControlsC1AndQuestionMark) {
    struct Row {
        QString name;
        bool unsafe;
    };
    const Row rows[] = {
        {"", false},
        {"plain", false},
        {QString::fromUtf8("Übersicht été"), false},
        {"what?", true},
        {QString("tab") + QChar(9), true},
        {QString("a") + QChar(31), true},
        {QString("a") + QChar(32), false},
        {QString("del") + QChar(127), true},
        {QString("c1") + QChar(159), true},
        {QString("nbsp") + QChar(160), false},
        {QString::fromUtf8("日本"), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(HasUnsafeNameChars(row.name), row.unsafe) << row.name.toStdString();
}

// Matching ignores case, and "*" spans dots, so "*.gz" matches "x.tar.gz". "*.*" also matches
// names without a dot, and "?" stands for exactly one character, so "ac.md" fails "a?c.*".
TEST(FolderNames, PatternsMatchLikeTheFolderDialog) {
    struct Row {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Row rows[] = {
        {"a.txt", "*.txt", true},   {"A.TXT", "*.txt", true},  {"a.txt.bak", "*.txt", false},
        {"atxt", "*.txt", false},   {"noext", "*.*", true},    {".hidden", "*.*", true},
        {"a.doc", "*.txt", false},  {"abc.md", "a?c.*", true}, {"ac.md", "a?c.*", false},
        {"x.tar.gz", "*.gz", true}, {"readme", "*", true},     {".txt", "*.txt", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MatchesFilePattern(row.name, row.pattern), row.match)
            << row.name << " " << row.pattern;
}

TEST_F(WalkFixture, ListFolderFilesKeepsFilesOnlyInListingOrder) {
    file("a.txt");
    file("b.TXT");
    file(".hidden.txt");
    file("c.doc");
    folder("sub.txt");
    // A link to a regular file is listed like a file.
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(root + "/link.txt").constData()), 0);
    // The dangling link, the FIFO below and the folder "sub.txt" all match the pattern but are
    // left out.
    ASSERT_EQ(::symlink("missing", QFile::encodeName(root + "/dangling.txt").constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe.txt").constData(), 0644), 0);
    // A name whose bytes are not UTF-8 cannot be named by a path of text.
    const QByteArray rawName = QFile::encodeName(root) + "/bad\xff.txt";
    // The file is created through raw bytes because no QString path can name it. It must not show
    // up in the listing.
    FILE* f = std::fopen(rawName.constData(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    QStringList names = ListFolderFiles(root, "*.txt");
    // The order is the file system's; compare as a set and against the listing itself.
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{".hidden.txt", "a.txt", "b.TXT", "link.txt"}));
    // The unsorted directory listing, filtered to the returned names, must equal the result
    // exactly. This proves ListFolderFiles keeps the file system's order.
    QStringList listing =
        QDir(root).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    listing.removeIf([&](const QString& n) { return !names.contains(n); });
    EXPECT_EQ(names, listing);
    // A trailing separator on the folder is accepted, and a missing folder gives an empty list
    // without raising.
    EXPECT_EQ(ListFolderFiles(root + "/", "*.txt").size(), 4);
    EXPECT_TRUE(ListFolderFiles(root + "/nothing-here", "*.*").isEmpty());
}

TEST_F(WalkFixture, BreadthFirstGroupedByParentWithFilesInListingOrder) {
    file("top.txt");
    file("A/a.txt");
    file("A/A1/a1.txt");
    file("A/A2/a2.txt");
    file("B/b.txt");
    file("B/B1/b1.txt");
    file("B/B1/deep/d.txt");
    // The list starts with the chosen folder and is expanded in place.
    QStringList folders{root + "/"};
    GetSubDirectories2016(folders, true);
    const QStringList rel = relative(folders);
    // Seven entries: the root, A, B, A1, A2, B1 and deep.
    ASSERT_EQ(rel.size(), 7);
    EXPECT_EQ(rel[0], ""); // the chosen folder first ("root/" less root and the separator)
    // First level, then second level grouped by parent in first-level order, then third.
    const QStringList level1 = rel.mid(1, 2);
    EXPECT_TRUE(level1 == QStringList({"A/", "B/"}) || level1 == QStringList({"B/", "A/"}));
    const QStringList level2 = rel.mid(3, 3);
    // The second level follows the order in which the first level came out. Comparing only the
    // two-character prefix checks the grouping by parent, not the order among siblings.
    QStringList expected2 = level1[0] == "A/" ? QStringList{"A/A1/", "A/A2/", "B/B1/"}
                                              : QStringList{"B/B1/", "A/A1/", "A/A2/"};
    QStringList sorted2 = level2;
    // Within one parent the file system's order holds; compare the grouping.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(level2[i].left(2), expected2[i].left(2)) << level2.join(",").toStdString();
    sorted2.sort();
    EXPECT_EQ(sorted2, (QStringList{"A/A1/", "A/A2/", "B/B1/"}));
    EXPECT_EQ(rel[6], "B/B1/deep/");

    // The files follow the folder order: each folder's files before the next folder's.
    const QStringList files = relative(imported("*.txt"));
    // The import must equal listing each walked folder in turn and joining the names onto the
    // folder's relative path.
    QStringList expectedFiles;
    for (const QString& f : rel)
        for (const QString& name : ListFolderFiles(root + "/" + f, "*.txt"))
            expectedFiles.append(f + name);
    EXPECT_EQ(files, expectedFiles);
    EXPECT_EQ(files.first(), "top.txt");
    EXPECT_EQ(files.last(), "B/B1/deep/d.txt");
}

TEST_F(WalkFixture, TildeAndHiddenArchiveFilesAreSkipped) {
    file("keep.txt");
    // Names starting with "~" are skipped in every folder. A hidden file is skipped unless it is
    // read-only. A hidden folder is still entered.
    file("~$draft.txt");
    file("sub/~lock.txt");
    file("sub/.hidden.txt");
    const QString readOnlyHidden = file("sub/.readonly.txt");
    ASSERT_EQ(::chmod(QFile::encodeName(readOnlyHidden).constData(), 0444), 0); // value 35
    file(".config/inside.txt");
    QStringList files = relative(imported("*.*"));
    files.sort();
    EXPECT_EQ(files, (QStringList{".config/inside.txt", "keep.txt", "sub/.readonly.txt"}));
}

TEST_F(WalkFixture, PermissionDeniedAndMissingFoldersAreDroppedOtherFailuresKeepTheirFiles) {
    file("ok/one.txt");
    file("locked/secret.txt");
    file("locked/inner/deeper.txt");
    file("gone/two.txt");
    file("odd/three.txt");
    file("odd/below/four.txt");
    FailingFolders source;
    // Permission denied and path not found drop the folder and everything below it. The catch-all
    // failure keeps "odd/" and its own files but not its subfolder "below/".
    source.failing.insert(root + "/locked/", failures::permissionDenied());
    source.failing.insert(root + "/gone/", failures::pathNotFound());
    // Any other failure ends the folder's examination but keeps the folder itself.
    source.failing.insert(root + "/odd/", Failure(FailureKind::Other, "Path/File access error"));

    QStringList folders{root + "/"};
    GetSubDirectories2016(folders, true, source);
    QStringList rel = relative(folders);
    rel.sort();
    EXPECT_EQ(rel, (QStringList{"", "odd/", "ok/"}));

    QStringList files = relative(imported("*.txt", source));
    // The import lists the walked folders' files in walk order.
    QStringList expected;
    // The expected files are rebuilt through the same failing source, so the import must list
    // exactly the walked folders' files in walk order.
    for (const QString& f : folders)
        for (const QString& name : ListFolderFiles(f, "*.txt", source))
            expected.append(relative({f + name}));
    EXPECT_EQ(files, expected);
    files.sort();
    EXPECT_EQ(files, (QStringList{"odd/three.txt", "ok/one.txt"}));
}

TEST_F(WalkFixture, SymbolicLinkLoopEndsAndLinkedFoldersAreNotFollowed) {
    file("a/x.txt");
    file("elsewhere/y.txt");
    // "up" points back at the parent, which makes a loop, and "side" points at a sibling tree.
    // Neither link is followed, so each file is found once, through its real folder.
    ASSERT_EQ(::symlink("..", QFile::encodeName(root + "/a/up").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(root + "/elsewhere").constData(),
                        QFile::encodeName(root + "/a/side").constData()),
              0);
    QStringList files = relative(imported("*.*"));
    files.sort();
    EXPECT_EQ(files, (QStringList{"a/x.txt", "elsewhere/y.txt"}));
}

TEST_F(WalkFixture, EmptyFolderAddsNothing) {
    // Neither an empty root nor a tree of empty folders produces a callback.
    EXPECT_TRUE(imported("*.*").isEmpty());
    folder("empty/inside");
    EXPECT_TRUE(imported("*.*").isEmpty());
}

TEST_F(WalkFixture, ChosenFolderWithTrailingSeparatorGivesSingleSeparators) {
    file("sub/x.txt");
    QStringList paths;
    ImportFolderTree(root + "/", "*.txt", [&](const QString& p) { paths.append(p); });
    // The chosen folder already ends in "/", and the result still has a single separator before
    // "sub".
    EXPECT_EQ(paths, QStringList{root + "/sub/x.txt"});
}

TEST_F(WalkFixture, UnsafeAndOverlongFolderNamesAreNotEntered) {
    // The folders with a control character or '?' are not entered. The non-ASCII "Größe" is
    // entered.
    file(QString("bad") + QChar(1) + "/x.txt");
    file("what?/y.txt");
    file(QString::fromUtf8("Größe/z.txt"));
    QStringList files = relative(imported("*.*"));
    EXPECT_EQ(files, QStringList{QString::fromUtf8("Größe/z.txt")});

    // A folder path of 260 characters or more stays in the list but is not expanded.
    QString longPath = root + "/";
    // Each step adds 41 characters (40 'n' and a "/") until the path reaches at least 300
    // characters.
    while (longPath.size() < 300)
        longPath += QString(40, u'n') + "/";
    QDir().mkpath(longPath + "child");
    QStringList folders{longPath};
    GetSubDirectories2016(folders, true);
    // The list is unchanged: the long folder stays, but "child" is not added.
    EXPECT_EQ(folders, QStringList{longPath});
}

TEST_F(WalkFixture, CancelledWalkStops) {
    for (int i = 0; i < 5; ++i)
        file(QString("f%1/x.txt").arg(i));
    // The flag is set before the walk starts, so nothing at all is imported.
    CancelFlag cancel{true};
    QStringList paths;
    ImportFolderTree(
        root, "*.*", [&](const QString& p) { paths.append(p); }, RealFolders(), &cancel);
    EXPECT_TRUE(paths.isEmpty());
}

// Fails the attribute reading of chosen folders: at the merge of a found folder, a failure the
// walk's own error report shows.
struct FailingAttributes : FolderSource {
    QMap<QString, Failure> failing; // folder path (with trailing "/") -> failure
    // Throws the stored failure for a listed path. Any other path is answered by the base
    // FolderSource, with isRoot passed through.
    int folderAttributes(const QString& path, bool& isRoot) override {
        const auto it = failing.find(path);
        if (it != failing.end())
            throw it.value();
        return FolderSource::folderAttributes(path, isRoot);
    }
};

// Both walks get the same source. The InvalidCall on "b/" must be reported exactly once, under
// kWalkMergeStatement. The PathNotFound on "c/" must stay silent, and both folders must be left
// out.
TEST_F(WalkFixture, FailuresInTheMergeAreReportedUnderTheWalksStatement) {
    file("a/one.txt");
    file("b/two.txt");
    file("c/three.txt");
    FailingAttributes source;
    source.failing.insert(root + "/b/", Failure(FailureKind::InvalidCall, "Invalid procedure call"));
    source.failing.insert(root + "/c/", Failure(FailureKind::PathNotFound, "Path not found"));
    struct Report {
        int statement;
        QString description;
    };
    const struct {
        const char* walk;
        std::function<QStringList(const WalkReport&)> run;
    } walks[] = {
        {"ImportFolderTree",
         [&](const WalkReport& report) {
             QStringList files;
             ImportFolderTree(
                 root, "*.txt", [&](const QString& path) { files.append(relative({path})); },
                 source, nullptr, report);
             return files;
         }},
        {"GetSubDirectories2016",
         [&](const WalkReport& report) {
             QStringList folders{root + "/"};
             GetSubDirectories2016(folders, true, source, nullptr, report);
             return relative(folders);
         }},
    };
    for (const auto& w : walks) {
        QList<Report> reports;
        // The report callback records each statement number and description it receives.
        const QStringList found = w.run([&](int statement, const QString& d) {
            reports.append({statement, d});
        });
        // The unexpected failure is reported once; a vanished folder leaves silently. Neither
        // folder is taken.
        ASSERT_EQ(reports.size(), 1) << w.walk;
        EXPECT_EQ(reports[0].statement, kWalkMergeStatement) << w.walk;
        EXPECT_EQ(reports[0].description, "Invalid procedure call") << w.walk;
        // The import yields the file path and GetSubDirectories2016 yields the folder path, so
        // either form of "a" counts.
        EXPECT_TRUE(found.contains("a/one.txt") || found.contains("a/")) << w.walk;
        // Joining the results lets one search cover every entry for any mention of the folder.
        EXPECT_FALSE(found.join(' ').contains("b/")) << w.walk;
        EXPECT_FALSE(found.join(' ').contains("c/")) << w.walk;
    }
}
