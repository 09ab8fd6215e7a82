/*
 * These tests check the byte scrambling that stores the list of sample files, and the recording of
 * that list into the settings. ScrambleBytes and UnscrambleBytes apply a repeating key to bytes.
 * ScrambleText and UnscrambleText carry text through UTF-8 as one character per byte.
 * RecordSampleFiles writes the scrambled list of files in the Samples folder under keys::Snapshot,
 * and RecordedSampleFiles reads it back. Tests that set the application folder reset it to empty
 * at the end.
 */
#include "base/PathHelpers.h"
#include "input/SampleList.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using namespace lumivox;

TEST(Scrambling, EveryByteRoundTripsAndTheKeyRepeatsAfterEight) {
    // Zero is left out of the input, and no scrambled byte may be zero.
    QByteArray all;
    for (int b = 1; b <= 255; ++b)
        all.append(char(b));
    const QByteArray key = SampleListKey;
    const QByteArray scrambled = ScrambleBytes(all, key);
    ASSERT_EQ(scrambled.size(), all.size());
    EXPECT_FALSE(scrambled.contains('\0'));
    EXPECT_EQ(UnscrambleBytes(scrambled, key), all);

    // v = c + k, wrapped by 255: 200 + 'p' (112) = 312 -> 57; 1 + 'p' = 113.
    EXPECT_EQ(uchar(ScrambleBytes(QByteArray(1, char(200)), key)[0]), 57);
    EXPECT_EQ(uchar(ScrambleBytes(QByteArray(1, char(1)), key)[0]), 113);
    // The ninth byte uses the key's first letter again.
    const QByteArray nine = ScrambleBytes(QByteArray(9, 'a'), key);
    EXPECT_EQ(nine[8], nine[0]);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(uchar(nine[i]), (uchar('a') + uchar(key[i]) - 1) % 255 + 1) << i;
}

TEST(Scrambling, TextsWithNonAsciiLettersRoundTripAsOneCharacterPerByte) {
    const QString key = QString::fromLatin1(SampleListKey);
    const QString path = QString::fromUtf8("/home/zoë/Bücher/日本語/Ünïcödé.txt|/tmp/a b.txt");
    const QString scrambled = ScrambleText(path, key);
    // There is one scrambled character per UTF-8 byte, so each non-ASCII letter takes several
    // characters.
    EXPECT_EQ(scrambled.size(), path.toUtf8().size());
    for (QChar c : scrambled)
        EXPECT_TRUE(c.unicode() >= 1 && c.unicode() <= 255);
    EXPECT_EQ(UnscrambleText(scrambled, key), path);
    EXPECT_EQ(ScrambleText(QString(), key), QString());
}

TEST(Scrambling, RecordedListSurvivesTheSettingsFile) {
    test::TestEnv env;
    // The non-ASCII letter in the folder name makes the paths go through the UTF-8 round trip.
    SetApplicationFolder(env.makeFolder(QString::fromUtf8("app ö")));
    env.writeFile(QString::fromUtf8("app ö/Samples/one.txt"), "1");
    env.writeFile(QString::fromUtf8("app ö/Samples/zwei ü.txt"), "2");
    RecordSampleFiles(env.settings());
    const QString stored = env.settings().read(keys::Snapshot, QString());
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains("Samples")); // scrambled
    // A fresh store reading the same file gives the same paths back.
    SettingsStore again(env.settingsFile());
    QStringList recorded = RecordedSampleFiles(again);
    recorded.sort();
    EXPECT_EQ(recorded, (QStringList{SamplesFolder() + "/one.txt",
                                     SamplesFolder() + QString::fromUtf8("/zwei ü.txt")}));

    // Every character scrambling can produce survives the settings file.
    QString every;
    // Scrambled text uses only the characters 1 to 255, so writing all of them checks that the
    // settings file keeps each one.
    for (int c = 1; c <= 255; ++c)
        every.append(QChar(char16_t(c)));
    env.settings().write(keys::Snapshot, every);
    EXPECT_EQ(SettingsStore(env.settingsFile()).read(keys::Snapshot, QString()), every);
    SetApplicationFolder(QString());
}

TEST(Scrambling, StartUpRecordsOnlyWhileSnapshotIsEmpty) {
    test::TestEnv env;
    SetApplicationFolder(env.makeFolder("app"));
    // No samples: recorded twice, stays empty.
    RecordSampleFilesOnce(env.settings());
    // The default "unset" does not come back, so the key was written as empty text.
    EXPECT_EQ(env.settings().read(keys::Snapshot, "unset"), "");
    // With samples: recorded, then kept even after more samples appear.
    env.writeFile("app/Samples/first.txt", "1");
    RecordSampleFilesOnce(env.settings());
    const QString first = env.settings().read(keys::Snapshot, QString());
    env.writeFile("app/Samples/second.txt", "2");
    RecordSampleFilesOnce(env.settings());
    // The second sample is not recorded because the snapshot was already non-empty.
    EXPECT_EQ(env.settings().read(keys::Snapshot, QString()), first);
    EXPECT_EQ(RecordedSampleFiles(env.settings()), QStringList{SamplesFolder() + "/first.txt"});
    // A missing key reads as "False", which names no file.
    test::TestEnv fresh;
    EXPECT_EQ(RecordedSampleFiles(fresh.settings()).size(), 1);
    EXPECT_FALSE(FileExists(RecordedSampleFiles(fresh.settings()).value(0)));
    SetApplicationFolder(QString());
}
