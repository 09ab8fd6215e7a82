// M4B and Opus exports through the program with the real engine, FFmpeg and libopusenc: the
// same chapters, tags and cover as the MP3 of the same document, read back with ffprobe and
// mutagen; a book in one file; the document's own cover (EPUB, FB2) in the tags.
#include "support/AudioTools.h"
#include "support/DocumentFixtures.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace lumivox;

namespace {

const fixtures::Section kSections[] = {
    {"The Harbour", {"The morning was grey and the harbour lay quiet under the fog."}},
    {"The Wind", {"By noon the wind had turned. The boats went out one after another."}},
    {"The Lamps", {"At night the lamps were lit along the shore. Everyone came home."}},
};

// A small picture of one colour in the given format ("PNG" or "JPG").
QByteArray picture(const char* format, QRgb colour) {
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The three-chapter EPUB with its cover picture: named by the EPUB 3 cover-image property or
// by the EPUB 2 <meta name="cover">.
void writeEpubWithCover(const QString& path, const QByteArray& cover, bool epub3) {
    QList<fixtures::ZipMember> members =
        fixtures::EpubMembers({kSections[0], kSections[1], kSections[2]}, epub3,
                              QStringLiteral("A Small Book"), QStringLiteral("Ada Writer"));
    for (fixtures::ZipMember& m : members) {
        if (m.first != "OEBPS/content.opf")
            continue;
        m.second.replace(
            "</manifest>",
            epub3 ? "<item id=\"pic\" href=\"images/front.img\" media-type=\"image/png\" "
                    "properties=\"cover-image\"/></manifest>"
                  : "<item id=\"pic\" href=\"images/front.img\" "
                    "media-type=\"image/jpeg\"/></manifest>");
        if (!epub3)
            m.second.replace("</metadata>", "<meta name=\"cover\" content=\"pic\"/></metadata>");
    }
    members.append({QStringLiteral("OEBPS/images/front.img"), cover});
    fixtures::WriteZip(path, members);
}

// An FB2 book whose coverpage names a base64 binary.
QByteArray fb2WithCover(const QByteArray& cover) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
           "xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info>"
           "<author><first-name>Ada</first-name><last-name>Writer</last-name></author>"
           "<book-title>A Small Book</book-title><coverpage><image l:href=\"#front.jpg\"/>"
           "</coverpage><lang>en</lang></title-info></description><body><section><title><p>One"
           "</p></title><p>The morning was grey.</p></section></body>"
           "<binary id=\"front.jpg\" content-type=\"image/jpeg\">" +
           cover.toBase64() + "</binary></FictionBook>";
}

struct Probe {
    QJsonArray streams, chapters;
    QJsonObject tags; // the format's and the audio stream's (an Ogg file keeps them there)
    double duration = 0;
};

Probe probe(const QString& file) {
    const test::ToolRun r =
        test::RunTool("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-show_chapters",
                                  "-of", "json", file});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject root = QJsonDocument::fromJson(r.out).object();
    Probe p;
    p.streams = root["streams"].toArray();
    p.chapters = root["chapters"].toArray();
    p.duration = root["format"].toObject()["duration"].toString().toDouble();
    const auto merge = [&](const QJsonObject& tags) {
        for (auto it = tags.begin(); it != tags.end(); ++it)
            p.tags.insert(it.key().toLower(), it.value());
    };
    merge(root["format"].toObject()["tags"].toObject());
    for (const QJsonValue& s : p.streams)
        if (s.toObject()["codec_type"] == "audio")
            merge(s.toObject()["tags"].toObject());
    return p;
}

QString audioCodec(const Probe& p) {
    for (const QJsonValue& s : p.streams)
        if (s.toObject()["codec_type"] == "audio")
            return s.toObject()["codec_name"].toString();
    return {};
}

// The codec of the stream ffprobe shows as the attached picture; empty when there is none.
QString attachedPicture(const Probe& p) {
    for (const QJsonValue& s : p.streams)
        if (s.toObject()["disposition"].toObject()["attached_pic"].toInt() == 1)
            return s.toObject()["codec_name"].toString();
    return {};
}

// mutagen's reading of the MP3's front cover: "<mime> <md5 of the bytes>", or "none".
// Debian's python3-mutagen, so the system's interpreter.
std::string mutagenCover(const QString& mp3) {
    const test::ToolRun r =
        test::RunTool("/usr/bin/python3",
                      {"-c",
                       "import sys, hashlib\nfrom mutagen.id3 import ID3\n"
                       "pics = [f for f in ID3(sys.argv[1]).getall('APIC') if f.type == 3]\n"
                       "print(' '.join([pics[0].mime, hashlib.md5(pics[0].data).hexdigest()]) "
                       "if pics else 'none')",
                       mp3});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return r.out.trimmed().toStdString();
}

std::string md5(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

struct AudiobookFormats : ::testing::Test {
    test::TestEnv env;

    test::ProgramResult lumivox(const QStringList& args) {
        return test::RunLumivox(env,
                                QStringList{"--export", "--rate", "0", "--volume", "100"} + args);
    }
};

} // namespace

// M4B and Opus of an EPUB with three chapters and a cover: ffprobe finds the codec, the three
// chapters at the MP3's times with their titles, the title and artist, and the cover as the
// attached picture; the document's cover wins over a picture beside it, in every format. The
// source record lets --skip-existing leave a file made from this text and refuse one of
// another text with the same name.
TEST_F(AudiobookFormats, M4bAndOpusCarryTheMp3sChaptersTagsAndCover) {
    const QByteArray cover = picture("PNG", qRgb(200, 30, 30));
    const QString epub = env.path("shelf/harbour.epub");
    QDir().mkpath(env.path("shelf"));
    writeEpubWithCover(epub, cover, true);
    env.writeFile("shelf/cover.jpg", picture("JPG", qRgb(0, 0, 255))); // the document's wins
    const QString out = env.makeFolder("out");

    test::ProgramResult r = lumivox({epub, "--out", out});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(mutagenCover(out + "/harbour.mp3"), "image/png " + md5(cover));
    const Probe mp3 = probe(out + "/harbour.mp3");
    ASSERT_EQ(mp3.chapters.size(), 3);

    const struct {
        const char* format;
        const char* codec;
    } rows[] = {{"m4b", "aac"}, {"opus", "opus"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        const QString file = out + "/harbour." + row.format;
        r = lumivox({epub, "--out", out, "--format", row.format});
        ASSERT_EQ(r.status, 0) << r.err.constData();
        EXPECT_TRUE(r.err.contains(QFile::encodeName("saved\t" + file))) << r.err.constData();
        const Probe p = probe(file);
        EXPECT_EQ(audioCodec(p), row.codec);
        EXPECT_EQ(attachedPicture(p), "png");
        EXPECT_EQ(p.tags["title"].toString(), "A Small Book");
        EXPECT_EQ(p.tags["artist"].toString(), "Ada Writer");
        EXPECT_EQ(p.tags["album"].toString(), "shelf");
        EXPECT_NEAR(p.duration, mp3.duration, 0.3);
        ASSERT_EQ(p.chapters.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject c = p.chapters[i].toObject();
            EXPECT_EQ(c["tags"].toObject()["title"].toString(), "Contents: " + kSections[i].title);
            EXPECT_NEAR(c["start_time"].toString().toDouble(),
                        mp3.chapters[i].toObject()["start_time"].toString().toDouble(), 0.03)
                << i;
        }
        EXPECT_GT(p.chapters[2].toObject()["start_time"].toString().toDouble(), 1.0);

        // Made from this text as it is: left as it is.
        const QDateTime made = QFileInfo(file).lastModified();
        r = lumivox({epub, "--out", out, "--format", row.format, "--skip-existing"});
        EXPECT_EQ(r.status, 0) << r.err.constData();
        EXPECT_FALSE(r.err.contains("saved")) << r.err.constData();
        EXPECT_EQ(QFileInfo(file).lastModified(), made);
        // Another text of the same name: its file is another book, refused and kept.
        QDir().mkpath(env.path("other"));
        const QString other = env.path("other/harbour.epub");
        QFile::copy(epub, other);
        r = lumivox({other, "--out", out, "--format", row.format, "--skip-existing"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains("was made from another text")) << r.err.constData();
        EXPECT_EQ(QFileInfo(file).lastModified(), made);
    }
}

// All the files as one M4B or Opus book: one file with the format's extension (the name's own
// replaced), a chapter per file at the MP3 book's times, the sidecar beside it.
TEST_F(AudiobookFormats, BookIsOneFileWithAChapterPerText) {
    const QString first = env.writeFile("in/first.txt", "The first part of the story.");
    const QString second = env.writeFile("in/second.txt", "The second part. It ends the story.");
    const QString out = env.makeFolder("out");
    test::ProgramResult r = lumivox({first, second, "--book", out + "/all.mp3"});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    const Probe mp3 = probe(out + "/all.mp3");
    ASSERT_EQ(mp3.chapters.size(), 2);
    for (const char* format : {"m4b", "opus"}) {
        SCOPED_TRACE(format);
        const QString book = out + "/all." + format;
        r = lumivox(
            {first, second, "--book", out + "/all.mp3", "--format", format, "--subtitles", "srt"});
        ASSERT_EQ(r.status, 0) << r.err.constData();
        EXPECT_TRUE(r.err.contains(QFile::encodeName("saved\t" + book))) << r.err.constData();
        const Probe p = probe(book);
        EXPECT_NEAR(p.duration, mp3.duration, 0.3);
        EXPECT_EQ(p.tags["title"].toString(), "all");
        ASSERT_EQ(p.chapters.size(), 2);
        EXPECT_EQ(p.chapters[1].toObject()["tags"].toObject()["title"].toString(), "second");
        // The MP3 book's files start on whole frames (1152 samples, 52 ms), each file's last
        // frame padded; the M4B and Opus books join the files sample for sample.
        EXPECT_NEAR(p.chapters[1].toObject()["start_time"].toString().toDouble(),
                    mp3.chapters[1].toObject()["start_time"].toString().toDouble(), 0.06);
        EXPECT_TRUE(QFileInfo::exists(out + "/all.srt"));
        QFile::remove(out + "/all.srt");
    }
    // Nothing but the books was left in the folder: no part, no hidden name.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
              QStringList({"all.m4b", "all.mp3", "all.opus"}));
}

// The document's own cover becomes the front cover: an EPUB 3 cover-image, an EPUB 2 cover
// meta, an FB2 coverpage. A cover that is no JPEG or PNG is left out and the picture beside the
// source stands in.
TEST_F(AudiobookFormats, DocumentCoverIsTheFrontCover) {
    const QByteArray png = picture("PNG", qRgb(10, 200, 10));
    const QByteArray jpeg = picture("JPG", qRgb(250, 250, 0));
    const QByteArray beside = picture("PNG", qRgb(1, 2, 3));
    for (const char* folder : {"a", "b", "d"})
        env.makeFolder(folder);
    writeEpubWithCover(env.path("a/three.epub"), png, true);
    writeEpubWithCover(env.path("b/two.epub"), jpeg, false);
    env.writeFile("c/book.fb2", fb2WithCover(jpeg));
    writeEpubWithCover(env.path("d/fake.epub"), "GIF89a not a picture we take", true);
    env.writeFile("d/cover.png", beside);
    const struct {
        const char* source;
        const char* mp3;
        std::string expected;
    } rows[] = {{"a/three.epub", "three.mp3", "image/png " + md5(png)},
                {"b/two.epub", "two.mp3", "image/jpeg " + md5(jpeg)},
                {"c/book.fb2", "book.mp3", "image/jpeg " + md5(jpeg)},
                {"d/fake.epub", "fake.mp3", "image/png " + md5(beside)}};
    const QString out = env.makeFolder("out");
    QStringList sources;
    for (const auto& row : rows)
        sources << env.path(row.source);
    const test::ProgramResult r = lumivox(sources + QStringList{"--out", out});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    for (const auto& row : rows)
        EXPECT_EQ(mutagenCover(out + "/" + row.mp3), row.expected) << row.source;
    // The FB2's JPEG in an M4B too.
    const test::ProgramResult m4b =
        lumivox({env.path("c/book.fb2"), "--out", out, "--format", "m4b"});
    ASSERT_EQ(m4b.status, 0) << m4b.err.constData();
    EXPECT_EQ(attachedPicture(probe(out + "/book.m4b")), "mjpeg");
}

// A name that is not a format is a bad argument, before any work.
TEST_F(AudiobookFormats, UnknownFormatIsRefused) {
    const QString text = env.writeFile("in/a.txt", "Hello.");
    const test::ProgramResult r = lumivox({text, "--format", "wav"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("--format needs mp3, m4b or opus")) << r.err.constData();
}
