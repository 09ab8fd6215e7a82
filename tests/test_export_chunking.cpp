/*
 * Tests the export's text chunker. CutTextFileFSO reads a text file, cleans each line for speech,
 * writes chunk files numbered by ChunkFileName, deletes the input and returns the chunk count.
 * ChunkLimitsForRate gives the line and size limits for a speech rate, and a chunk closes on
 * either one. The Chunking fixture gives each cut its own folder and returns the chunk contents.
 * Other tests cover cleaning rules for many scripts, large inputs read piece by piece, legacy
 * encodings, and a failing write that the FSO variant reports while CutTextFile throws it.
 */
#include "base/Failure.h"
#include "base/PathHelpers.h"
#include "export/TextChunker.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QStringEncoder>

using namespace lumivox;

namespace {

QByteArray readBytes(const QString& path) {
    QFile f(path);
    // A missing file reads as "<missing>" so that it never equals an empty chunk.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Chunking : ::testing::Test {
    test::TestEnv env;
    test::ScriptedInteraction ui;
    int cuts = 0;

    // Cuts the text at the rate and returns the chunk files' contents.
    QList<QByteArray> cut(const QByteArray& text, int rate) {
        // The counter gives each cut its own temp/N folder, so chunks left by earlier cuts cannot
        // be read as this cut's.
        const QString input = env.writeFile(QStringLiteral("temp/%1/output.txt").arg(++cuts), text);
        const int n = CutTextFileFSO(ui, input, rate);
        EXPECT_FALSE(FileExists(input)) << "the input is deleted";
        // Checks that no chunk past the returned count was written.
        EXPECT_FALSE(FileExists(ChunkFileName(input, n + 1)));
        QList<QByteArray> chunks;
        for (int i = 1; i <= n; ++i)
            chunks.append(readBytes(ChunkFileName(input, i)));
        return chunks;
    }
    static QByteArray lines(int count) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += (i ? "\n" : "") + QByteArray("line");
        return text;
    }
};

} // namespace

TEST(ChunkLimits, FollowTheRate) {
    const struct {
        int rate, lines, kb;
    } table[] = {{10, 1300, 500}, {0, 1300, 500}, {-1, 1175, 455},
                 {-5, 675, 275},  {-9, 175, 95},  {-10, 50, 50}};
    for (const auto& row : table) {
        const ChunkLimits limits = ChunkLimitsForRate(row.rate);
        EXPECT_EQ(limits.lineLimit, row.lines) << row.rate;
        EXPECT_EQ(limits.sizeLimitKB, row.kb) << row.rate;
    }
}

TEST(ChunkFileNames, HaveAtLeastThreeDigits) {
    EXPECT_EQ(ChunkFileName("/t/output.txt", 1), "/t/output001.txt");
    EXPECT_EQ(ChunkFileName("/t/output.txt", 999), "/t/output999.txt");
    // Numbers are zero-padded to three digits and grow past 999 without truncating.
    EXPECT_EQ(ChunkFileName("/t/output.txt", 1000), "/t/output1000.txt");
}

TEST_F(Chunking, LineLimitsAtSeveralRates) {
    // A chunk holds one line fewer than the limit. At rate 0 (limit 1300) a chunk ends at 1299
    // lines, and an input that ends exactly there still gets an empty chunk after it. At -10
    // (limit 50), 100 lines give 49, 49 and 2.
    const struct {
        int lines, rate;
        QList<int> chunkLines; // lines per chunk; 0 for an empty chunk
    } table[] = {
        {1298, 0, {1298}},  {1299, 0, {1299, 0}}, {1299, 7, {1299, 0}},    {1300, 0, {1299, 1}},
        {49, -10, {49, 0}}, {48, -10, {48}},      {100, -10, {49, 49, 2}},
    };
    for (const auto& row : table) {
        const QList<QByteArray> chunks = cut(lines(row.lines), row.rate);
        ASSERT_EQ(chunks.size(), row.chunkLines.size()) << row.lines << " at " << row.rate;
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            // An empty chunk counts as 0 lines; otherwise the count is newlines + 1, because
            // chunks have no trailing newline.
            const int count = chunks[i].isEmpty() ? 0 : int(chunks[i].count('\n')) + 1;
            EXPECT_EQ(count, row.chunkLines[i]) << row.lines << " at " << row.rate;
        }
    }
}

TEST_F(Chunking, SizeLimitEndsAChunkAfterTheLineThatReachesIt) {
    // At rate -10 a chunk ends once it holds 51,200 characters: lines of 1,000 characters
    // fill it at the 52nd line... but 49 lines come first, so use longer lines.
    const QByteArray line(20000, 'a');
    // The limit is checked after a line is added, so the chunk that crosses it keeps its whole
    // last line.
    const QList<QByteArray> chunks = cut(line + "\n" + line + "\n" + line + "\n" + line, -10);
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0], line + "\n" + line + "\n" + line); // 60,000 >= 51,200 after line 3
    EXPECT_EQ(chunks[1], line);
}

TEST_F(Chunking, EmptyInputGivesOneEmptyChunk) {
    // Even an empty input gives one chunk file.
    const QList<QByteArray> chunks = cut("", 0);
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0], "");
}

TEST_F(Chunking, MissingInputIsReportedAndGivesOneEmptyChunk) {
    const int n = CutTextFileFSO(ui, env.path("temp/none.txt"), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(readBytes(env.path("temp/none001.txt")), "");
    ASSERT_FALSE(ui.messageTexts().isEmpty());
    EXPECT_TRUE(
        ui.messageTexts()[0].contains("in Vocatrix2021/08/31.Speak.CutTextFileFSO at line 120"));
}

TEST_F(Chunking, CleaningKeepsWordsApostrophesAndEveryScript) {
    // Cleaning lowercases and turns CRLF into LF. It keeps apostrophes inside words but turns
    // quote marks at word edges into spaces. The lowercase entity &#xa0; becomes one space, while
    // the uppercase spelling only loses & and # to spaces. #, * and _ become spaces, and sentence
    // punctuation and letters of any script stay.
    const struct {
        QByteArray in, out;
    } table[] = {
        {"Hello\nWorld", "hello\nworld"},
        {"Hello\r\nWorld", "hello\nworld"},
        {"It's late!", "it's late!"},
        {"'quoted' rock'n'roll", " quoted  rock'n'roll"},
        {"A&#xa0;B", "a b"},
        {"A&#XA0;B", "a  xa0;b"},
        {"Caf\xc3\xa9 \xc3\x89T\xc3\x89", "caf\xc3\xa9 \xc3\xa9t\xc3\xa9"},
        {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
        {"a#b*c_d", "a b c d"},
        {"Ok, yes; no? 42.", "ok, yes; no? 42."},
        {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
         "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
    };
    for (const auto& row : table) {
        const QList<QByteArray> chunks = cut(row.in, 0);
        ASSERT_EQ(chunks.size(), 1) << row.in.constData();
        EXPECT_EQ(chunks[0], row.out) << row.in.constData();
    }
}

TEST(CleanLine, OnePassOverALongLine) {
    const QString line = QString(200000, u'x') + QStringLiteral("#Y");
    const QString clean = CleanLineForSpeech(line);
    // Each replaced symbol becomes one space, so the length is unchanged.
    EXPECT_EQ(clean.size(), line.size());
    EXPECT_TRUE(clean.endsWith(QStringLiteral(" y")));
}

TEST(CleanLine, KeepsTheSentenceMarksOfEveryScript) {
    // Each mark ends or splits a sentence; the engines pause at it.
    const struct {
        const char* script;
        QString in;
    } table[] = {
        {"Chinese", QStringLiteral("你好。我们走吧，好吗？好！是；的、对")},
        {"Japanese", QStringLiteral("今日は。はい、どうぞ")},
        {"Arabic", QStringLiteral("مرحبا؟ نعم، لا؛ حسنا۔")},
        {"Hindi", QStringLiteral("नमस्ते। धन्यवाद॥")},
        {"Greek", QStringLiteral("τι κάνεις;")},
        {"Armenian", QStringLiteral("բարեւ։")},
        {"Ethiopic", QStringLiteral("ሰላም። እንዴት፧ አዎ፣ አይ፤")},
        {"Myanmar", QStringLiteral("မင်္ဂလာပါ။ ဟုတ်၊")},
        {"Khmer", QStringLiteral("សួស្តី។")},
        {"Tibetan", QStringLiteral("བཀྲ ཤིས། ཤིས༎")},
    };
    // Lowercasing is the only change expected for these marks.
    for (const auto& row : table) {
        const QString clean = CleanLineForSpeech(row.in);
        EXPECT_EQ(clean, row.in.toLower()) << row.script;
    }
    // Other symbols still become spaces.
    EXPECT_EQ(CleanLineForSpeech(QStringLiteral("a「b」c※d")), QStringLiteral("a b c d"));
    // An embedded NUL becomes a space.
    EXPECT_EQ(CleanLineForSpeech(QString::fromUtf8("a\0b", 3)), QStringLiteral("a b"));
}

TEST_F(Chunking, ALargeFileIsCutPieceByPieceWithoutLosingAWord) {
    // Over the size read whole: one line of 20 MB and then short lines; every word arrives once
    // and in order, and no chunk grows much beyond its limit.
    QByteArray text;
    int words = 0;
    // About 20 MB of space-separated numbered words on one line, followed by 1,000 short lines.
    while (text.size() < 20 * 1024 * 1024) {
        text += "word" + QByteArray::number(words++) + ' ';
    }
    for (int i = 0; i < 1000; ++i)
        text += "\nshort" + QByteArray::number(i);
    const QList<QByteArray> chunks = cut(text, 0);
    EXPECT_TRUE(ui.messageTexts().isEmpty());
    ASSERT_GT(chunks.size(), 30);
    const qsizetype limit = ChunkLimitsForRate(0).sizeLimitKB * 1024;
    QByteArray joined;
    for (const QByteArray& c : chunks) {
        // A long line is cut in pieces, so a chunk may pass the size limit by up to one kLinePiece
        // and a few characters.
        EXPECT_LE(c.size(), limit + kLinePiece + 16);
        joined += c + '\n';
    }
    // After joining with newlines, simplified() and a split on spaces show whether any word was
    // lost or doubled at a chunk edge.
    const QList<QByteArray> got = joined.simplified().split(' ');
    ASSERT_EQ(got.size(), words + 1000);
    EXPECT_EQ(got[0], "word0");
    EXPECT_EQ(got[words - 1], "word" + QByteArray::number(words - 1));
    EXPECT_EQ(got[words], "short0");
    EXPECT_TRUE(joined.endsWith("\nshort999\n"));
}

TEST_F(Chunking, ALargeFileInAnOldEncodingIsDecodedLikeASmallOne) {
    // Over the size decoded whole, the text is read in blocks in the encoding the one decoder
    // detects: the first chunk holds the words, not Windows-1252 guesses of their bytes.
    struct Case {
        const char* encoding;
        QString sentence;
    };
    const QList<Case> cases = {
        {"windows-1251", QStringLiteral("съешь же ещё этих мягких французских булок да выпей чаю")},
        {"KOI8-R", QStringLiteral("широкая электрификация южных губерний даст мощный толчок")},
        {"UTF-16LE", QStringLiteral("the quick brown fox jumps over the lazy dog")},
    };
    for (const Case& c : cases) {
        QStringEncoder encode(c.encoding);
        ASSERT_TRUE(encode.isValid()) << c.encoding;
        const QByteArray line = encode.encode(c.sentence + u'\n');
        QByteArray text;
        text.reserve(17 * 1024 * 1024 + line.size());
        // 17 MB of repeated lines puts the file over the size read whole; the chunks are compared
        // as UTF-8.
        while (text.size() < 17 * 1024 * 1024)
            text += line;
        const QList<QByteArray> chunks = cut(text, 0);
        ASSERT_FALSE(chunks.isEmpty()) << c.encoding;
        // The first chunk must begin with two whole sentences, decoded correctly.
        EXPECT_TRUE(chunks[0].startsWith((c.sentence + u'\n' + c.sentence).toUtf8()))
            << c.encoding << ": " << chunks[0].left(120).toStdString();
    }
}

TEST_F(Chunking, AWriteThatFailsIsReportedOnceAndRaisedByCutTextFile) {
    // /dev/full takes no bytes: every write fails as on a full disk.
    const QString input = env.writeFile("temp/full/output.txt", lines(500));
    // QFile::link makes a symbolic link, so opening the first chunk file for writing opens
    // /dev/full.
    ASSERT_TRUE(QFile::link("/dev/full", ChunkFileName(input, 1)));
    CutTextFileFSO(ui, input, 0);
    // The failure is reported once, not once per failing write.
    EXPECT_EQ(ui.messageTexts().size(), 1) << ui.messageTexts().join('|').toStdString();
    EXPECT_TRUE(ui.messageTexts().value(0).contains("Disk full"));

    const QString again = env.writeFile("temp/full2/output.txt", lines(500));
    ASSERT_TRUE(QFile::link("/dev/full", ChunkFileName(again, 1)));
    try {
        // The non-FSO variant throws the Failure instead of reporting it.
        CutTextFile(again, 0);
        ADD_FAILURE() << "no failure raised";
    } catch (const Failure& f) {
        EXPECT_EQ(f.description(), "Disk full");
    }
}
