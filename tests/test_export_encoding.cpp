/*
 * Checks the pieces behind MP3 export one at a time. They are: running the encoder program and
 * reading its exit code, choosing which encoder to use, naming the output files and writing the
 * closing message, and joining encoded parts into one MP3 with a single header frame. The Encoding
 * fixture speaks text into a WAV with the synthesizer, encodes it with the installed lame, and can
 * also hand back the WAV's sample count. The join tests compare those counts and durations with
 * what outside decoders and tag readers report through the support helpers.
 */
#include "base/Failure.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "export/Encoder.h"
#include "export/Mp3Stream.h"
#include "export/Mp3Tags.h"
#include "export/OutputPath.h"
#include "speech/Synthesizer.h"
#include "support/AudioTools.h"
#include "support/EncoderRuns.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace lumivox;

namespace {

struct Encoding : ::testing::Test {
    test::TestEnv env;
    // Collects the messages WAVToMP3 shows, so a test can count and read them.
    test::ScriptedInteraction ui;

    // Writes a shell script with its shebang line and makes it executable for its owner.
    QString script(const QString& name, const QByteArray& body) {
        const QString path = env.writeFile(name, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Speaks the text into a WAV file and encodes it with the real lame.
    QString encoded(const QString& name, const QString& text, qint64* samples = nullptr) {
        const QString wav = env.path(name + ".wav");
        const QString mp3 = env.path(name + ".mp3");
        speech::RenderToWavFile(text, wav, {-1, 100, 0});
        if (samples)
            *samples = test::WavSamples(wav);
        // The real encoder must succeed here, or every test built on its output fails at this
        // point.
        EXPECT_EQ(WAVToMP3(ui, FindProgram("lame"), wav, mp3), 0);
        return mp3;
    }
};

} // namespace

TEST_F(Encoding, ShellAndWaitGivesTheExitCodeOrTheStartFailure) {
    EXPECT_EQ(ShellAndWait("sh", {"-c", "exit 0"}), 0);
    EXPECT_EQ(ShellAndWait("sh", {"-c", "exit 3"}, 0), 3);
    // Each way of failing to start has its own code: a name not found on the PATH, a missing
    // absolute path, and a file that is not executable.
    EXPECT_EQ(ShellAndWait("no-such-program-here", {}), -2147221451);
    EXPECT_EQ(ShellAndWait(env.path("missing/prog"), {}), kProgramNotFound);
    const QString notRunnable = env.writeFile("plain", "#!/bin/sh\n");
    EXPECT_EQ(ShellAndWait(notRunnable, {}), kStartFailureBase + 70);
    // Arguments go to the program as they are: no shell sees them.
    const QString marker = env.path("marker");
    EXPECT_EQ(
        ShellAndWait("sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "x", "a b; $(false)", marker}), 0);
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "a b; $(false)");
}

TEST(WindowStyle, OutsideTheRangeOrMissingBecomesSix) {
    // A missing value, or one outside the range (here -1 and 7), becomes 6, while 0 and 3 pass
    // through unchanged.
    EXPECT_EQ(EffectiveWindowStyle(std::nullopt), 6);
    EXPECT_EQ(EffectiveWindowStyle(-1), 6);
    EXPECT_EQ(EffectiveWindowStyle(7), 6);
    EXPECT_EQ(EffectiveWindowStyle(0), 0);
    EXPECT_EQ(EffectiveWindowStyle(3), 3);
    // The encoder is called with -h, then the WAV path, then the MP3 path.
    EXPECT_EQ(EncoderArguments("/a/x.wav", "/b/y.mp3"),
              QStringList({"-h", "/a/x.wav", "/b/y.mp3"}));
}

TEST_F(Encoding, WAVToMP3MakesA22050HzMonoFileAndKeepsTheWav) {
    qint64 samples = 0;
    const QString mp3 = encoded("hello", "Hello there, this is a test.", &samples);
    EXPECT_TRUE(FileExists(env.path("hello.wav")));
    EXPECT_EQ(test::ProbedStream(mp3), "22050 Hz, 1 channel(s)");
    // More than 10000 samples shows the synthesizer rendered speech of real length.
    EXPECT_GT(samples, 10000);
}

TEST_F(Encoding, WAVToMP3WithAMissingEncoderIsReportedUnderItsName) {
    // An empty program path fails with kProgramNotFound and shows exactly one message.
    EXPECT_EQ(WAVToMP3(ui, QString(), env.path("x.wav"), env.path("x.mp3")), kProgramNotFound);
    ASSERT_EQ(ui.messageTexts().size(), 1);
    EXPECT_TRUE(ui.messageTexts()[0].contains("in Vocatrix2021/08/31.Speak.WAVToMP3 at line 104"));
}

TEST_F(Encoding, TheEncoderIsTheInstalledLameOrTheSettingsProgramNeverOneInTemp) {
    // With nothing in the settings, the encoder is the lame that FindProgram finds.
    EXPECT_EQ(FindEncoder(env.settings()).path, FindProgram("lame"));
    EXPECT_FALSE(FindEncoder(env.settings()).path.isEmpty());
    // Planted programs in the temporary folder, and the temporary folder first on the PATH.
    script("temp/lame.exe", "touch \"$0.ran\"");
    script("temp/lame", "touch \"$0.ran\"");
    const QByteArray oldPath = qgetenv("PATH");
    // The temporary folder goes first on the PATH, where the planted scripts would be found before
    // the installed lame.
    qputenv("PATH", QFile::encodeName(env.tempFolder()) + ":" + oldPath);
    const QString found = FindEncoder(env.settings()).path;
    // PATH is restored before any check, so a failing check still leaves the environment as it
    // was.
    qputenv("PATH", oldPath);
    EXPECT_FALSE(found.startsWith(env.tempFolder()));
    EXPECT_FALSE(found.isEmpty());
    // A program inside the temporary folder is refused even when the settings name it outright.
    env.settings().write(keys::Encoder, env.tempFolder() + "/lame.exe");
    EXPECT_TRUE(FindEncoder(env.settings()).path.isEmpty());

    const QString other = script("bin/my-encoder", "exit 0");
    env.settings().write(keys::Encoder, other);
    EXPECT_EQ(FindEncoder(env.settings()).path, other);
    // A setting that names no installed program gives an empty path but keeps the name, which the
    // message then uses.
    env.settings().write(keys::Encoder, "lame-that-is-not-installed");
    const EncoderChoice missing = FindEncoder(env.settings());
    EXPECT_TRUE(missing.path.isEmpty());
    EXPECT_EQ(missing.name, "lame-that-is-not-installed");
    EXPECT_TRUE(MissingEncoderMessage(missing.name).contains("sudo apt-get install lame"));
}

TEST_F(Encoding, JoinedStreamHasOneHeaderWithItsTrueDuration) {
    qint64 s1 = 0, s2 = 0, s3 = 0;
    const QString a = encoded("a", "The first part of the story is here.", &s1);
    const QString b =
        encoded("b", "And then the second part follows, a little longer than the first.", &s2);
    const QString c = encoded("c", "The end.", &s3);
    const QString out = env.path("joined.mp3");
    // Each part is given with its WAV sample count.
    mp3::JoinMP3({{a, s1}, {b, s2}, {c, s3}}, out);

    const double parts =
        test::ProbedDuration(a) + test::ProbedDuration(b) + test::ProbedDuration(c);
    // The joined length must be within 0.5% of the parts' summed durations.
    EXPECT_NEAR(test::ProbedDuration(out), parts, parts * 0.005);
    EXPECT_GT(test::ProbedDuration(out), test::ProbedDuration(b) * 1.5); // not the first's
    EXPECT_EQ(test::Mpg123Complaints(out), "");
    EXPECT_EQ(test::ProbedStream(out), "22050 Hz, 1 channel(s)");
    // One Info frame, at the start.
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Exactly one Info or Xing marker in the whole file, so the parts' own header frames are not
    // copied.
    EXPECT_EQ(bytes.count("Info") + bytes.count("Xing"), 1);
    EXPECT_LT(bytes.indexOf("Info"), 64);
    // The decoded music: every part's samples and at most the encoder's silence at the joins.
    const qint64 decoded = test::DecodedSamples(out);
    EXPECT_GE(decoded, s1 + s2 + s3);
    // The upper bound adds 2*2*1152 = 4608 samples to the parts' total.
    EXPECT_LE(decoded, s1 + s2 + s3 + 2 * 2 * 1152);
}

TEST_F(Encoding, JoiningOnePartKeepsItsMusicExactly) {
    qint64 samples = 0;
    const QString a = encoded("one", "Just one part.", &samples);
    const QString out = env.path("one-joined.mp3");
    mp3::JoinMP3({{a, samples}}, out);
    EXPECT_EQ(test::DecodedSamples(out), samples); // the gapless figures trim the encoder's delay
    EXPECT_EQ(test::Mpg123Complaints(out), "");
}

TEST_F(Encoding, TagsOfThePartsAreDropped) {
    qint64 samples = 0;
    const QString a = encoded("tagged", "A part with tags around it.", &samples);
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray music = f.readAll();
    f.close();
    // A minimal ID3v2 header whose size field covers the ten filler bytes that follow it.
    QByteArray id3v2("ID3\x03\x00\x00\x00\x00\x00\x0a", 10);
    id3v2 += QByteArray(10, 'x');
    // An ID3v1 tag is 128 bytes: "TAG" plus 125.
    QByteArray id3v1 = "TAG" + QByteArray(125, ' ');
    env.writeFile("tagged2.mp3", id3v2 + music + id3v1);
    const QString out = env.path("tags-joined.mp3");
    // The tagged copy comes first, so its ID3v2 tag would sit at the very start of the output if
    // it were kept.
    mp3::JoinMP3({{env.path("tagged2.mp3"), samples}, {a, samples}}, out);
    QFile j(out);
    ASSERT_TRUE(j.open(QIODevice::ReadOnly));
    const QByteArray joined = j.readAll();
    EXPECT_FALSE(joined.contains("ID3"));
    // Checking for "TAG" followed by spaces matches this tag's start, not just the three letters
    // anywhere in the audio.
    EXPECT_FALSE(joined.contains("TAG   "));
    EXPECT_EQ(test::Mpg123Complaints(out), "");
}

TEST_F(Encoding, JoinRaisesForAPartThatIsNoMp3) {
    env.writeFile("junk.mp3", "this is not audio");
    // The sample count of -1 plays no part here: the bytes are not MP3 frames, so the join throws
    // Failure.
    EXPECT_THROW(mp3::JoinMP3({{env.path("junk.mp3"), -1}}, env.path("out.mp3")), Failure);
}

TEST(Crc16, MatchesTheLameTagChecksum) {
    EXPECT_EQ(mp3::Crc16("123456789", 9), 0xBB3D); // CRC-16/ARC check value
}

TEST(OutputPaths, FollowTheSaveOptions) {
    const struct {
        const char* source;
        SaveOptions options;
        const char* expected;
    } table[] = {
        {"/docs/Report.txt", {true, false, "/out/"}, "/out/Report.mp3"},
        {"/docs/Report.txt", {true, false, "/out"}, "/out/Report.mp3"},
        {"/docs/Report.txt", {false, true, "/nowhere"}, "/docs/Report.mp3"},
        {"/docs/a.b.txt", {false, true, ""}, "/docs/a.b.mp3"},
        {"/docs/notes", {false, true, ""}, "/docs/notes.mp3"},
        {"/docs/.txt", {false, true, ""}, "/docs/.txt.mp3"},
        {"/docs/x.mp3", {false, true, ""}, "/docs/x.mp3"},
    };
    // As the rows show, a folder with or without a trailing slash gives the same path, and the
    // second option puts the file beside its source and ignores the folder. Only the last
    // extension is replaced, and a name with no extension, or one that starts with a dot, gets
    // ".mp3" added. A source that already ends in .mp3 keeps its name.
    for (const auto& row : table)
        EXPECT_EQ(OutputPathFor(row.source, row.options), row.expected) << row.source;
    // Neither option: beside the source, through the folder's short form (the folder itself).
    EXPECT_EQ(OutputPathFor("/tmp/Report.txt", {false, false, ""}), "/tmp/Report.mp3");
}

TEST(ClosingMessages, NameTheFilesThatWereNotMade) {
    EXPECT_EQ(ClosingMessage(false, {}), "Done.");
    EXPECT_EQ(ClosingMessage(true, {}), "Cancelled.");
    // The reasons follow "Done." after a blank line, one "path: reason" per line, all separated by
    // carriage returns.
    EXPECT_EQ(ClosingMessage(false, {{"/a.txt", "File not found"}, {"/b.txt", "Disk full"}}),
              "Done.\r\r/a.txt: File not found\r/b.txt: Disk full");
}

namespace {

// The seconds eyeD3 reports: it takes a CBR file's length from its size and first frame.
double EyeD3Seconds(const QString& mp3) {
    // Runs Python with the eyed3 module and parses the printed seconds. Output that is not a
    // number gives 0.
    const test::ToolRun r = test::RunTool(
        "/usr/bin/python3",
        {"-c", "import sys, eyed3\nprint(eyed3.load(sys.argv[1]).info.time_secs)", mp3});
    return r.out.trimmed().toDouble();
}

// mediainfo's duration in seconds and its bit rate mode ("CBR", "VBR").
std::pair<double, QString> MediaInfo(const QString& mp3) {
    const test::ToolRun r =
        test::RunTool("mediainfo", {"--Inform=Audio;%Duration%|%BitRate_Mode%", mp3});
    const QList<QByteArray> fields = r.out.trimmed().split('|');
    // Any output other than exactly two fields gives -1 seconds and an empty mode.
    if (fields.size() != 2)
        return {-1, QString()};
    // mediainfo reports the duration in milliseconds.
    return {fields[0].toDouble() / 1000, QString::fromUtf8(fields[1])};
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened yields an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bit rate index of the frame header at `at`.
int BitrateIndexAt(const QByteArray& bytes, qsizetype at) {
    // In an MPEG audio frame header, the bit rate index is the high four bits of the third byte.
    return (uchar(bytes[at + 2]) >> 4) & 0x0F;
}

} // namespace

TEST_F(Encoding, HeaderFrameCarriesTheStreamsBitRateAndEveryToolAgreesOnTheLength) {
    qint64 samples = 0;
    const QString part =
        encoded("long",
                "This part is long enough to be heard for a while. It tells of a river that runs "
                "through a valley, of the people who live along its banks, and of the boats that "
                "carry their goods to the sea. Every spring the water rises, and every autumn it "
                "falls again, and the people have learned to live with both.",
                &samples);
    // One part as it is, and the same part 140 times: about fifty minutes.
    const QString shortFile = env.path("short.mp3");
    // No tag function is passed, so the file starts directly with a frame.
    mp3::JoinMP3({{part, samples}}, shortFile);
    QList<mp3::Part> many;
    for (int i = 0; i < 140; ++i)
        many.append({part, samples});
    const QString longFile = env.path("fifty-minutes.mp3");
    mp3::JoinMP3(many, longFile);

    for (const QString& file : {shortFile, longFile}) {
        SCOPED_TRACE(file.toStdString());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The first byte is a frame sync byte, not a tag.
        ASSERT_TRUE(bytes.startsWith("\xFF"));
        const qsizetype infoAt = bytes.indexOf("Info");
        ASSERT_GT(infoAt, 0);
        ASSERT_LT(infoAt, 64);
        // The header frame is as long as the padded frames of the stream: 32 kbps.
        const int headerLength = 72000 * 32 / 22050 + 1;
        EXPECT_EQ(BitrateIndexAt(bytes, 0), BitrateIndexAt(bytes, headerLength));
        EXPECT_EQ(BitrateIndexAt(bytes, 0), 4); // 32 kbps in MPEG-2

        const double probed = test::ProbedDuration(file);
        // eyeD3 and mediainfo must each be within half a second of the probed length.
        EXPECT_NEAR(EyeD3Seconds(file), probed, 0.5);
        const auto [mediaInfoSeconds, mode] = MediaInfo(file);
        EXPECT_NEAR(mediaInfoSeconds, probed, 0.5);
        EXPECT_EQ(mode, "CBR");
        EXPECT_EQ(test::Mpg123Complaints(file), "");
    }
    // The 140 copies must last 140 times one copy, within 0.1%.
    EXPECT_NEAR(test::ProbedDuration(longFile), 140 * test::ProbedDuration(shortFile),
                0.001 * test::ProbedDuration(longFile));
    // The encoder's delay and padding still trimmed by players that read the LAME tag.
    EXPECT_EQ(test::DecodedSamples(shortFile), samples);
}

// Parts joined as they come, with room kept at the head, make the same file as the join of all
// parts at the end: the same header frame and audio, and the same tag, which only grows by its
// padding to fill the room. A tag too big for the room gives exactly the join's file. ffprobe
// and eyeD3 read both alike.
TEST_F(Encoding, StreamedJoinMakesTheJoinsFileWithRoomForTheTag) {
    qint64 s1 = 0, s2 = 0, s3 = 0;
    const QList<mp3::Part> parts{
        {encoded("a", "The first part of the story is here.", &s1), s1},
        {encoded("b", "And then the second part follows, a little longer than the first.", &s2),
         s2},
        {encoded("c", "The end.", &s3), s3}};
    // The small tag fits the 64 KiB of room. The large one, carrying a 20000-byte cover, does not
    // fit the 4096 bytes.
    Mp3Tags small;
    small.title = "Streamed";
    small.artist = "Lumivox";
    Mp3Tags large = small;
    large.cover = {QByteArray(20000, 'p'), "image/png"};
    struct Case {
        const char* name;
        Mp3Tags tags;
        qint64 headRoom;
        bool padded;
    };
    for (const Case& c :
         {Case{"room", small, 64 * 1024, true}, Case{"no-room", large, 4096, false}}) {
        SCOPED_TRACE(c.name);
        // Both joins get the same tag: the layout is ignored and one chapter is always passed.
        const auto tagOf = [&](const mp3::JoinLayout&) {
            return RenderId3v2(c.tags, {{"One", 0, 1000}});
        };
        const QString joinedPath = env.path(QString("joined-%1.mp3").arg(c.name));
        const QString streamedPath = env.path(QString("streamed-%1.mp3").arg(c.name));
        const mp3::JoinLayout joinedLayout = mp3::JoinMP3(parts, joinedPath, tagOf);
        // Parts are added one by one with room kept at the head, and the tag is written by
        // finish().
        mp3::StreamedJoin streamed(streamedPath, c.headRoom);
        for (const mp3::Part& part : parts)
            streamed.add(part);
        const mp3::JoinLayout streamedLayout = streamed.finish(tagOf);
        EXPECT_FALSE(QFile::exists(streamedPath)); // named only when committed
        // commit() gives the file its name, so its contents are read only after this.
        streamed.file().commit();
        // Both ways must give the same part starts and the same total sample count.
        EXPECT_EQ(streamedLayout.partStarts, joinedLayout.partStarts);
        EXPECT_EQ(streamedLayout.totalSamples, joinedLayout.totalSamples);

        const QByteArray joined = readAll(joinedPath);
        const QByteArray made = readAll(streamedPath);
        const QByteArray tag = tagOf(joinedLayout);
        // The plain join puts the tag first, with no padding after it.
        ASSERT_TRUE(joined.startsWith(tag));
        if (!c.padded) {
            EXPECT_EQ(made, joined);
        } else {
            // The header's size counts the padding; the frames and everything after are the same.
            const auto* d = reinterpret_cast<const uchar*>(made.constData());
            // The ID3v2 size is four syncsafe bytes at offsets 6 to 9, seven bits each, counting
            // everything after the 10-byte header. So tagEnd is where the first audio frame
            // begins.
            const qsizetype tagEnd = 10 + (d[6] << 21 | d[7] << 14 | d[8] << 7 | d[9]);
            // The streamed file is the joined file with its tag grown to reach tagEnd.
            EXPECT_EQ(tagEnd + joined.size() - tag.size(), made.size());
            // The tag bodies must match after the 10-byte header, whose size field differs.
            EXPECT_EQ(made.mid(10, tag.size() - 10), tag.mid(10));
            // The room between the end of the tag and tagEnd must be all zero bytes.
            EXPECT_EQ(made.mid(tag.size(), tagEnd - tag.size()),
                      QByteArray(tagEnd - tag.size(), '\0'));
            EXPECT_EQ(made.mid(tagEnd), joined.mid(tag.size()));
        }
        // The two files' durations must match exactly, both when probed and when read by eyeD3.
        EXPECT_DOUBLE_EQ(test::ProbedDuration(streamedPath), test::ProbedDuration(joinedPath));
        EXPECT_DOUBLE_EQ(EyeD3Seconds(streamedPath), EyeD3Seconds(joinedPath));
        EXPECT_EQ(test::Mpg123Complaints(streamedPath), "");
        const test::ToolRun title = test::RunTool(
            "/usr/bin/python3",
            {"-c", "import sys, eyed3\nprint(eyed3.load(sys.argv[1]).tag.title)", streamedPath});
        // The title is read back from the streamed file through eyeD3.
        EXPECT_EQ(title.out.trimmed(), "Streamed");
    }
}
