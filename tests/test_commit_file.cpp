// The one commit path for files: whole or nothing after a kill at any moment, names at the
// length limit, a full or read-only file system, a read-only file in the way. Both ways of
// writing are tried: the unnamed file (O_TMPFILE) and the short hidden name of file systems
// without it.
#include "base/CommitFile.h"
#include "base/FileHelpers.h"
#include "export/Subtitles.h"
#include "speech/WavWriter.h"
#include "support/TestEnv.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumivox;

namespace {

// The marker "<missing>" stands in for a file that can't be opened, so a missing file never equals
// real content.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Masking with 07777 keeps only permission bits and drops the file type; 0 when stat fails.
unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Everything in the folder, hidden names included.
QStringList entries(const QString& folder) {
    // Sorted by name so the result compares stably with a QStringList; a leftover hidden name
    // would show up here.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// 4 MB that no prefix of another version shares.
QByteArray newContent() {
    QByteArray bytes;
    // Each line is "block " plus a ten-digit zero-padded number and a newline, 17 bytes, e.g.
    // "block 0000000007\n", added until the total reaches 4 << 20 = 4194304 bytes.
    for (int i = 0; bytes.size() < (4 << 20); ++i)
        bytes += "block " + QByteArray::number(i).rightJustified(10, '0') + '\n';
    return bytes;
}

// Both ways of writing: the unnamed file, and the hidden name.
struct Way {
    const char* name;
    bool unnamed;
};
const Way kWays[] = {{"unnamed file", true}, {"hidden name", false}};

struct WayScope {
    // The variable is set only for the hidden-name way and unset when the scope ends, so the next
    // way starts without it.
    explicit WayScope(const Way& way) {
        if (!way.unnamed)
            qputenv("LUMIVOX_NO_UNNAMED_FILES", "1");
    }
    ~WayScope() { qunsetenv("LUMIVOX_NO_UNNAMED_FILES"); }
};

// A small file system mounted on the folder for the test's length (root only).
struct Mount {
    QString folder;
    bool mounted = false;
    Mount(const QString& at, const char* options, unsigned long flags = 0) : folder(at) {
        // Mounting needs root; otherwise mounted stays false and the cases that rely on it are
        // skipped.
        mounted = ::geteuid() == 0 &&
                  ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", flags, options) == 0;
    }
    ~Mount() {
        // MNT_DETACH unmounts lazily, even while something still uses the folder.
        if (mounted)
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }
};

// Runs the writing in a child process and kills it with KILL after the delay.
void killedWhileWriting(const QString& target, const QByteArray& content, int delayUs) {
    // The child writes in 64 KiB chunks and then commits; the parent judges only by the target's
    // content afterwards.
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            CommitFile file(target);
            for (qsizetype at = 0; at < content.size(); at += 65536)
                file.write(content.constData() + at,
                           std::min<qsizetype>(65536, content.size() - at));
            file.commit();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    // fork returns -1 when it fails, and the assertion returns from the helper before kill is
    // reached.
    ASSERT_GT(child, 0);
    ::usleep(useconds_t(delayUs));
    ::kill(child, SIGKILL);
    // waitpid reaps the child whether the kill hit it or it had already exited.
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

TEST(CommitFile, AKillAtAnyMomentLeavesTheOldFileOrTheWholeNewOne) {
    const QByteArray fresh = newContent();
    for (const Way& way : kWays) {
        const WayScope scope(way);
        test::TestEnv env;
        const QString target = env.writeFile("out/book.mp3", "the old file");
        // How long one whole writing takes here: the kills fall before, during and after it.
        QElapsedTimer clock;
        clock.start();
        {
            // One full write and commit measures how long the kills must span.
            CommitFile file(env.path("out/measure.mp3"));
            file.write(fresh);
            file.commit();
        }
        QFile::remove(env.path("out/measure.mp3"));
        // 1.5 times the measured microseconds plus 1000, at least 2000: a write of 4000 us gives
        // 4000*3/2+1000 = 7000, so delays fall from 0 to 6999 us.
        const int span = int(std::max<qint64>(2000, clock.nsecsElapsed() / 1000 * 3 / 2 + 1000));
        int whole = 0, old = 0;
        for (int round = 0; round < 24; ++round) {
            const int delay = int(QRandomGenerator::global()->bounded(span));
            killedWhileWriting(target, fresh, delay);
            const QByteArray now = readAll(target);
            EXPECT_TRUE(now == fresh || now == "the old file")
                << way.name << " after " << delay << " us: " << now.size() << " bytes";
            (now == fresh ? whole : old)++;
            // After a whole new file, the old content is written back so every round starts the
            // same way.
            if (now == fresh)
                env.writeFile("out/book.mp3", "the old file");
            // A later run removes what a killed writer left under a hidden name.
            CommitFile::removeLeftovers(env.path("out"));
            // Only book.mp3 may remain: removeLeftovers must clear what the killed writer left.
            EXPECT_EQ(entries(env.path("out")), QStringList{"book.mp3"}) << way.name;
        }
        // Some kills came before the commit.
        EXPECT_GT(old, 0) << way.name;
        // The count of whole outcomes depends on timing, so it is only recorded, not checked.
        RecordProperty(std::string(way.name) + " whole", whole);
    }
}

TEST(CommitFile, ReasonsTable) {
    for (const Way& way : kWays) {
        const WayScope scope(way);
        test::TestEnv env;
        // 246 characters plus ".mp3" make a 250-byte name, under the usual 255-byte limit; 252
        // plus ".mp3" make 256, one over.
        const QString name250 = QString(246, u'n') + ".mp3";
        const QString full = env.makeFolder("full");
        // A 1 MiB tmpfs, so the 2 << 20 byte write below cannot fit.
        const Mount tmpfsFull(full, "size=1m");
        const QString readOnlyFolder = env.makeFolder("ro");
        const Mount tmpfsReadOnly(readOnlyFolder, "size=1m", MS_RDONLY);
        // Without a read-only mount the folder loses its write permission instead; root ignores
        // that, so the case applies only when mounted or not root.
        if (!tmpfsReadOnly.mounted)
            QFile::setPermissions(readOnlyFolder, QFile::ReadOwner | QFile::ExeOwner);
        const QString guarded = env.writeFile("guarded.txt", "keep me");
        QFile::setPermissions(guarded, QFile::ReadOwner | QFile::ReadGroup);
        struct Case {
            const char* name;
            QString path;
            qsizetype bytes;
            QString reason; // empty: saved
            bool applies = true;
        } cases[] = {
            {"a 250-byte name", env.path(name250), 100000, {}},
            {"a 256-byte name", env.path(QString(252, u'x') + ".mp3"), 10, "File name too long"},
            {"a full file system", full + "/big.wav", 2 << 20, "Disk full", tmpfsFull.mounted},
            {"a read-only folder", readOnlyFolder + "/a.txt", 10, "Permission denied",
             tmpfsReadOnly.mounted || ::geteuid() != 0},
            {"a read-only file", guarded, 10, "not saved: " + guarded + " is read-only"},
            {"a missing folder", env.path("gone/a.txt"), 10, "Path not found"},
        };
        // Cases whose setup needed a mount that failed are skipped.
        for (const Case& c : cases) {
            if (!c.applies)
                continue;
            const QByteArray bytes(c.bytes, 'b');
            QString reason;
            try {
                CommitFile file(c.path);
                file.write(bytes);
                file.commit();
            } catch (const Failure& f) {
                reason = f.description();
            }
            // An empty expected reason means the commit must not throw and the bytes must arrive
            // whole.
            EXPECT_EQ(reason, c.reason) << way.name << ", " << c.name;
            if (c.reason.isEmpty()) {
                EXPECT_EQ(readAll(c.path), bytes) << way.name << ", " << c.name;
                QFile::remove(c.path);
            }
            // Nothing but what was there before remains.
            EXPECT_EQ(entries(QFileInfo(c.path).absolutePath()).filter(".part"), QStringList())
                << way.name << ", " << c.name;
        }
        // The failed write leaves nothing behind in the full file system.
        EXPECT_EQ(entries(full), QStringList()) << way.name;
        EXPECT_EQ(readAll(guarded), "keep me");
        // ENOSPC and EDQUOT read as a full disk, EROFS as a permission problem, and EIO, which has
        // no mapping of its own here, gets strerror's text.
        EXPECT_EQ(FailureForErrno(ENOSPC, guarded).kind(), FailureKind::DiskFull);
        EXPECT_EQ(ReasonForErrno(EDQUOT), "Disk full");
        EXPECT_EQ(ReasonForErrno(EROFS), "Permission denied");
        EXPECT_EQ(ReasonForErrno(EIO), QString::fromLocal8Bit(strerror(EIO)));
    }
}

TEST(CommitFile, AnUncommittedFileLeavesNothingAndAnExistingFileKeepsItsPermissions) {
    for (const Way& way : kWays) {
        const WayScope scope(way);
        test::TestEnv env;
        const QString target = env.writeFile("out/a.txt", "old");
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        {
            // Written but never committed: the target keeps "old" and no temporary name is left in
            // the folder.
            CommitFile file(target);
            file.write(QByteArrayView("never seen"));
        }
        EXPECT_EQ(entries(env.path("out")), QStringList{"a.txt"}) << way.name;
        EXPECT_EQ(readAll(target), "old");
        CommitFile file(target);
        file.write(QByteArrayView("new"));
        file.commit();
        EXPECT_EQ(readAll(target), "new");
        // 0600 was set before the commit, and the replaced file keeps it.
        EXPECT_EQ(modeOf(target), 0600u);
        // Only when missing: a file there stays.
        CommitFile second(target);
        second.write(QByteArrayView("newer"));
        // commitIfMissing returns false when the target exists and leaves it untouched.
        EXPECT_FALSE(second.commitIfMissing());
        EXPECT_EQ(readAll(target), "new");
        EXPECT_EQ(entries(env.path("out")), QStringList{"a.txt"}) << way.name;
    }
}

TEST(CommitFile, EveryWriterKeepsAReadOnlyFileAndNamesIt) {
    test::TestEnv env;
    const struct {
        const char* name;
        std::function<void(const QString&)> write;
    } writers[] = {
        {"text", [](const QString& p) { WriteFileText(QStringLiteral("text"), p); }},
        {"subtitles",
         [](const QString& p) {
             WriteSubtitles(p, SubtitleFormat::Srt, {{0, "Line"}}, "T", 900);
         }},
        {"wav",
         [](const QString& p) {
             speech::WavWriter wav(p);
             const int16_t samples[4] = {1, 2, 3, 4};
             wav.write(samples, 4);
             wav.close();
         }},
    };
    // Each writer meets a file with mode 0400 and must throw FailureKind::ReadOnly while keeping
    // both content and mode.
    for (const auto& w : writers) {
        const QString path = env.writeFile(QString::fromLatin1(w.name) + ".out", "keep me");
        QFile::setPermissions(path, QFile::ReadOwner);
        QString reason;
        try {
            w.write(path);
        } catch (const Failure& f) {
            reason = f.description();
            EXPECT_EQ(f.kind(), FailureKind::ReadOnly) << w.name;
        }
        // If a writer did not throw, reason stays empty and this check fails.
        EXPECT_EQ(reason, "not saved: " + path + " is read-only") << w.name;
        EXPECT_EQ(readAll(path), "keep me") << w.name;
        EXPECT_EQ(modeOf(path), 0400u) << w.name;
    }
}
