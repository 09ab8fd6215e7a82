/*
 * Checks text decoding and the file helpers. decodeText is run on text with a byte order mark, on
 * text without one and on legacy encodings, and fs::TextReader must find the same encoding and
 * text when the bytes come from a file. ReadFileText, WriteFileText, CopyFileSafe, DeleteFileSafe
 * and ReadFileToStringFSO are checked on missing, empty, folder and unwritable paths.
 * ReadFileToStringFSO's messages are captured by a ScriptedInteraction. Last come the failure
 * descriptions of fs::File::get, the flags from fs::attributesOf and line splitting by the reader.
 * Each test creates its own test::TestEnv, whose path, writeFile and makeFolder calls give every
 * file used.
 */
#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/FileSystem.h"
#include "base/InputFile.h"
#include "base/TextDecoder.h"
#include "speech/Synthesizer.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

using namespace lumivox;

// Every case must decode to one expected string that mixes a Latin-1 letter with characters
// outside Latin-1. A wrong choice between a single-byte encoding and a UTF encoding therefore
// shows up as a mismatch.
TEST(Decoder, EncodingsTable) {
    const QString expected = QStringLiteral("Caf\u00e9 \u20ac \u201cquoted\u201d");
    // The little-endian bytes are copied from QString's own UTF-16 storage, two bytes per unit,
    // after the two-byte little-endian byte order mark.
    const QByteArray utf16le =
        QByteArray("\xFF\xFE", 2) +
        QByteArray(reinterpret_cast<const char*>(expected.utf16()), expected.size() * 2);
    QByteArray utf16be("\xFE\xFF", 2);
    // The big-endian form is built by hand with the high byte first in each unit. For é (0x00E9)
    // this appends 0x00 and then 0xE9.
    for (QChar c : expected)
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"utf-8", expected.toUtf8()},
        {"utf-8 with BOM", QByteArray("\xEF\xBB\xBF") + expected.toUtf8()},
        {"windows-1252", QByteArray("Caf\xE9 \x80 \x93quoted\x94")},
        {"utf-16 le", utf16le},
        {"utf-16 be", utf16be},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeText(c.bytes), expected) << c.name;
    // Empty input gives a null QString rather than a failure.
    EXPECT_EQ(decodeText(QByteArray()), QString());
}

namespace {
// Known texts, long enough for the detection, and each text's bytes in an encoding.
const QString kRussian = QString::fromUtf8(
    "Съешь же ещё этих мягких французских булок, да выпей чаю. В чащах юга жил бы цитрус? Да, "
    "но фальшивый экземпляр! Широкая электрификация южных губерний даст мощный толчок подъёму "
    "сельского хозяйства.\n");
const QString kPolish = QString::fromUtf8(
    "Zażółć gęślą jaźń. Pchnąć w tę łódź jeża lub ośm skrzyń fig. Mężny bądź, chroń pułk twój i "
    "sześć flag. Stróż pchnął kość w quiz gędźb vel fax myjń. Że też ta łódź płynie po rzece.\n");
const QString kJapanese = QString::fromUtf8(
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
    "ニャーニャー泣いていた事だけは記憶している。いろはにほへと ちりぬるを わかよたれそ "
    "つねならむ。\n");
const QString kChinese = QString::fromUtf8(
    "我能吞下玻璃而不伤身体。天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。寒来暑往，秋收冬藏。闰余成岁，"
    "律吕调阳。云腾致雨，露结为霜。这是一段用来检测编码的中文文本，内容足够长以便于检测。\n");
const QString kEnglish = QStringLiteral("Plain words, read aloud. A second sentence follows.\n");

// When the encoding name is unknown or a character cannot be encoded, a test failure naming the
// encoding is recorded. The bytes are still returned, so the calling loop goes on to the next
// case.
QByteArray encoded(const QString& text, const char* encoding) {
    QStringEncoder encoder(encoding);
    EXPECT_TRUE(encoder.isValid()) << encoding;
    const QByteArray bytes = encoder.encode(text);
    EXPECT_FALSE(encoder.hasError()) << encoding;
    return bytes;
}
} // namespace

// The legacy texts are repeated three times so that detection has enough material. The detected
// name is the reader's upper-case form, which can differ from the name given to the encoder, for
// example "Shift_JIS" against "SHIFT_JIS".
TEST(Decoder, LegacyEncodingsAndUtf16WithoutAMarkAreDetected) {
    const struct {
        const char* encoding;
        QString text;
        const char* detected;
    } cases[] = {
        {"windows-1251", kRussian.repeated(3), "WINDOWS-1251"},
        {"KOI8-R", kRussian.repeated(3), "KOI8-R"},
        {"ISO-8859-2", kPolish.repeated(3), "ISO-8859-2"},
        {"Shift_JIS", kJapanese.repeated(3), "SHIFT_JIS"},
        {"GB18030", kChinese.repeated(3), "GB18030"},
        {"UTF-8", kRussian, "UTF-8"},
        {"UTF-16LE", kEnglish.repeated(3), "UTF-16LE"},
        {"UTF-16BE", kEnglish.repeated(3), "UTF-16BE"},
        {"UTF-16LE", kRussian, "UTF-16LE"},
        {"UTF-16BE", kRussian, "UTF-16BE"},
        {"UTF-16LE", kPolish, "UTF-16LE"},
    };
    test::TestEnv env;
    for (const auto& c : cases) {
        const QByteArray bytes = encoded(c.text, c.encoding);
        EXPECT_EQ(decodeText(bytes), c.text) << c.encoding;
        // The same through a file and the streaming reader.
        auto reader = fs::TextReader::open(env.writeFile("enc.txt", bytes));
        EXPECT_EQ(reader->encoding().name, c.detected) << c.encoding;
        // 1 << 20 asks for up to 1,048,576 characters, far more than any text here, so one call
        // returns the whole file.
        EXPECT_EQ(reader->read(1 << 20), c.text) << c.encoding;
    }
    // Plain ASCII, a repeated character and a line of dashes stay what they are.
    for (const QByteArray& plain :
         {QByteArray("aaaaaaaaaaaaaaaa"), QByteArray(400, '-'), kEnglish.repeated(5).toLatin1()})
        EXPECT_EQ(decodeText(plain), QString::fromLatin1(plain));
}

TEST(Decoder, NulsNeverReachTheEngine) {
    // A NUL inside a text (a damaged file, say) used to end what the engine received: the
    // rest of the text is rendered too.
    test::TestEnv env;
    const QString before = QStringLiteral("Words before the break, several of them.");
    const QString after = QStringLiteral(" And many words after it that must be heard as well.");
    const QString wav = env.path("nul.wav"), plainWav = env.path("plain.wav"),
                  cutWav = env.path("cut.wav");
    // Three renderings with the same settings: the text with a NUL, the same text with a space in
    // its place, and only the part before the NUL.
    speech::RenderToWavFile(before + QChar(0) + after, wav, {-1, 100, 0});
    speech::RenderToWavFile(before + u' ' + after, plainWav, {-1, 100, 0});
    speech::RenderToWavFile(before, cutWav, {-1, 100, 0});
    // The sizes are doubles so that their ratio is not cut to an integer.
    const double withNul = QFileInfo(wav).size(), withSpace = QFileInfo(plainWav).size(),
                 cut = QFileInfo(cutWav).size();
    EXPECT_GT(withNul, 2 * cut); // the words after the NUL are spoken
    // The NUL must cost about as much as a space. With a 100,000-byte space version, the NUL
    // version must fall between 95,000 and 105,000 bytes.
    EXPECT_NEAR(withNul / withSpace, 1.0, 0.05);
}

TEST(FileHelpers, ReadFileTextSpecialResults) {
    test::TestEnv env;
    // A missing file gives an empty string without a failure. An empty file gives the literal text
    // "empty file". CRLF line ends are kept as they are.
    EXPECT_EQ(ReadFileText(env.path("missing.txt")), "");
    EXPECT_EQ(ReadFileText(env.writeFile("empty.txt", "")), "empty file");
    EXPECT_EQ(ReadFileText(env.writeFile("one.txt", "line one\r\nline two")),
              "line one\r\nline two");
    // A folder cannot be read as text: the refusal rises to the caller.
    try {
        ReadFileText(env.makeFolder("folder"));
        // This is reached only when no InputRefused was thrown.
        ADD_FAILURE() << "no failure";
    } catch (const InputRefused& f) {
        EXPECT_EQ(f.description(), env.path("folder") + " is a folder");
    }
}

TEST(FileHelpers, WriteFileTextReplacesAndWritesUtf8) {
    test::TestEnv env;
    // The old content is longer than the new text, so the exact comparison below also proves the
    // file was truncated.
    const QString path = env.writeFile("out.txt", "old content that is longer");
    WriteFileText(QStringLiteral("Gr\u00fc\u00dfe"), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are UTF-8 with no byte order mark. The literal is split because "\x9F" followed
    // directly by "e" would be read as the single hex escape \x9Fe.
    EXPECT_EQ(file.readAll(), QByteArray("Gr\xC3\xBC\xC3\x9F"
                                         "e"));
    // A missing parent folder makes WriteFileText throw a Failure instead of creating the folders.
    EXPECT_THROW(WriteFileText("x", env.path("no/such/folder/out.txt")), Failure);
}

TEST(FileHelpers, DeleteAndCopyNeverRaise) {
    test::TestEnv env;
    const QString src = env.writeFile("src.txt", "abc");
    CopyFileSafe(src, env.path("copy.txt"));
    EXPECT_EQ(ReadFileText(env.path("copy.txt")), "abc");
    // A missing source and a missing destination folder both leave no file behind, and neither
    // raises.
    CopyFileSafe(env.path("missing.txt"), env.path("copy2.txt"));
    EXPECT_FALSE(QFile::exists(env.path("copy2.txt")));
    CopyFileSafe(src, env.path("nofolder/copy.txt"));
    EXPECT_FALSE(QFile::exists(env.path("nofolder/copy.txt")));

    const QString readOnly = env.writeFile("ro.txt", "x");
    // The owner can only read the file, yet DeleteFileSafe must still remove it.
    QFile::setPermissions(readOnly, QFile::ReadOwner);
    DeleteFileSafe(readOnly);
    EXPECT_FALSE(QFile::exists(readOnly));
    DeleteFileSafe(env.path("missing.txt")); // nothing happens, nothing raised
}

TEST(FileHelpers, ReadFileToStringFSOPieces) {
    test::TestEnv env;
    test::ScriptedInteraction ui;

    // An empty file gives a one-element list holding an empty string, not an empty list.
    EXPECT_EQ(ReadFileToStringFSO(ui, env.writeFile("empty.txt", "")), QStringList{QString()});

    // 131,082 bytes of 'a' split at 65,536 characters give 65,536 + 65,536 + 10.
    const QByteArray big = QByteArray(2 * 65536 + 10, 'a');
    const QStringList pieces = ReadFileToStringFSO(ui, env.writeFile("big.txt", big));
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[0].size(), 65536);
    EXPECT_EQ(pieces[1].size(), 65536);
    EXPECT_EQ(pieces[2].size(), 10);
    // A successful read shows no message.
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST(FileHelpers, ReadFileToStringFSOMissingPathGivesFourReports) {
    test::TestEnv env;
    test::ScriptedInteraction ui;
    // A missing path gives the same one-empty-piece result as an empty file, but it also produces
    // four messages.
    const QStringList pieces = ReadFileToStringFSO(ui, env.path("vanished.txt"));
    EXPECT_EQ(pieces, QStringList{QString()});
    const QStringList texts = ui.messageTexts();
    ASSERT_EQ(texts.size(), 4);
    const char* loc = "in Vocatrix2021/08/31.Main.ReadFileToStringFSO at line ";
    // Each message is the description, CRLF, a location with a statement number, and then two CRs.
    // Only the start is compared.
    EXPECT_TRUE(texts[0].startsWith(QString("File not found\r\n") + loc + "102\r\r"));
    EXPECT_TRUE(texts[1].startsWith(QString("Object required\r\n") + loc + "104\r\r"));
    EXPECT_TRUE(texts[2].startsWith(QString("Object required\r\n") + loc + "108\r\r"));
    EXPECT_TRUE(texts[3].startsWith(QString("Object required\r\n") + loc + "122\r\r"));
}

TEST(FileSystem, FailureDescriptionsAndAttributes) {
    test::TestEnv env;
    const struct {
        QString path;
        const char* description;
    } cases[] = {
        {env.path("missing.txt"), "File not found"},
        {env.path("nofolder/missing.txt"), "Path not found"},
    };
    // File::get tells a missing file in an existing folder apart from a path whose folder is
    // missing.
    for (const auto& c : cases) {
        try {
            fs::File::get(c.path);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.description(), c.description);
        }
    }
    // A regular file carries Archive, and a dot-name adds Hidden. A folder carries only Directory,
    // and a symbolic link to a folder adds ReparsePoint.
    EXPECT_EQ(fs::attributesOf(env.writeFile("plain.txt", "x")), fs::Archive);
    EXPECT_EQ(fs::attributesOf(env.writeFile(".hidden", "x")), fs::Archive | fs::Hidden);
    EXPECT_EQ(fs::attributesOf(env.makeFolder("d")), fs::Directory);
    ASSERT_TRUE(QFile::link(env.path("d"), env.path("link")));
    EXPECT_EQ(fs::attributesOf(env.path("link")), fs::Directory | fs::ReparsePoint);
}

TEST(FileSystem, TextReaderReadsLinesWithAnyTerminator) {
    test::TestEnv env;
    // CRLF, LF and a lone CR each end a line. The last line has no terminator and is still
    // returned.
    auto reader = fs::TextReader::open(env.writeFile("lines.txt", "one\r\ntwo\nthree\rfour"));
    QStringList lines;
    while (!reader->atEndOfStream())
        lines << reader->readLine();
    EXPECT_EQ(lines, (QStringList{"one", "two", "three", "four"}));
}
