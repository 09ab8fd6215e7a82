// Audiobook output of whole exports, through the program with the real engine and lame: tags,
// chapters of a three-chapter document against the audio, a book of three files, synchronised
// text against the audio's pauses.
#include "support/AudioTools.h"
#include "support/DocumentFixtures.h"
#include "support/Mp3Probe.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <limits>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

using namespace lumivox;

namespace {

constexpr int kRate = 22050;

double startOf(const QJsonArray& chapters, int i) {
    return chapters[i].toObject()["start_time"].toString().toDouble() * 1000;
}
QString titleOf(const QJsonArray& chapters, int i) {
    return chapters[i].toObject()["tags"].toObject()["title"].toString();
}

const fixtures::Section kSections[] = {
    {"The Harbour",
     {"The morning was grey and the harbour lay quiet under the fog.",
      "Nobody walked on the pier. The boats waited."}},
    {"The Wind",
     {"By noon the wind had turned.", "The boats went out one after another "
                                      "and the gulls followed them."}},
    {"The Lamps", {"At night the lamps were lit along the shore.", "Everyone came home."}},
};

struct AudiobookExport : ::testing::Test {
    test::TestEnv env;

    test::ProgramResult lumivox(const QStringList& args) {
        return test::RunLumivox(env,
                                QStringList{"--export", "--rate", "0", "--volume", "100"} + args);
    }
};

} // namespace

// An EPUB of three chapters: its title and author in the tags, three chapters starting where
// sound starts after each heading's pause, and an LRC file whose sentence times are where the
// speech starts again after each sentence's pause.
TEST_F(AudiobookExport, ThreeChapterDocumentHasTagsChaptersAndSynchronisedText) {
    const QString epub = env.path("shelf/harbour.epub");
    QDir().mkpath(env.path("shelf"));
    fixtures::WriteEpub(epub, {kSections[0], kSections[1], kSections[2]});
    const QString out = env.makeFolder("out");
    const test::ProgramResult r = lumivox({epub, "--out", out, "--subtitles", "lrc"});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    const QString mp3 = out + "/harbour.mp3";

    {
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        ASSERT_TRUE(file.isValid() && file.hasID3v2Tag());
        TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
        EXPECT_EQ(tag.header()->majorVersion(), 3u); // the default
        EXPECT_EQ(test::Id3FrameText(tag, "TIT2"), "A Small Book");
        EXPECT_EQ(test::Id3FrameText(tag, "TPE1"), "Ada Writer");
        EXPECT_EQ(test::Id3FrameText(tag, "TALB"), "shelf");
        EXPECT_EQ(test::Id3FrameText(tag, "TRCK"), "1/1");
        EXPECT_FALSE(test::Id3FrameText(tag, "TLAN").isEmpty());
        EXPECT_TRUE(test::Id3FrameText(tag, "COMM").startsWith("eSpeak NG"))
            << test::Id3FrameText(tag, "COMM").toStdString();
        EXPECT_EQ(test::Id3FrameText(tag, "TSSE"), "lame -h");
        EXPECT_EQ(tag.frameList("CHAP").size(), 3u);
        EXPECT_EQ(tag.frameList("CTOC").size(), 1u);
    }
    const QJsonObject probed = test::ProbeMp3(mp3);
    const QJsonObject tags = probed["format"].toObject()["tags"].toObject();
    EXPECT_EQ(tags["title"].toString(), "A Small Book");
    EXPECT_EQ(tags["artist"].toString(), "Ada Writer");
    EXPECT_EQ(tags["album"].toString(), "shelf");
    EXPECT_EQ(tags["track"].toString(), "1/1");
    const QJsonArray chapters = probed["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 3);

    const QList<qint16> audio = test::DecodedAudio(mp3);
    ASSERT_FALSE(audio.isEmpty());
    const QList<qint64> onsets = test::SoundOnsets(audio, kRate, 150);
    for (int i = 0; i < 3; ++i) {
        // The document's table of contents names the chapters.
        EXPECT_EQ(titleOf(chapters, i), "Contents: " + kSections[i].title);
        const double ms = startOf(chapters, i);
        EXPECT_NEAR(test::NearestOnsetMs(onsets, kRate, ms), ms, 50) << i;
    }
    EXPECT_NEAR(chapters[2].toObject()["end_time"].toString().toDouble(),
                test::SamplesMs(audio.size(), kRate) / 1000, 0.002);

    QFile lrc(out + "/harbour.lrc");
    ASSERT_TRUE(lrc.open(QIODevice::ReadOnly));
    const QString lrcText = QString::fromUtf8(lrc.readAll());
    const QRegularExpression line(QStringLiteral(R"(^\[(\d+):(\d\d)\.(\d\d)\](.+)$)"),
                                  QRegularExpression::MultilineOption);
    // The chunker lowercases the text, so the engine pauses where a paragraph ends, not
    // between the sentences of a paragraph nor after a heading. Every pause of the audio is
    // the start of a line within 100 ms; the lines between follow in order.
    QList<double> times;
    bool lampsLine = false;
    for (auto it = line.globalMatch(lrcText); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const double ms = m.captured(1).toInt() * 60000.0 + m.captured(2).toInt() * 1000.0 +
                          m.captured(3).toInt() * 10.0;
        if (!times.isEmpty()) {
            EXPECT_GT(ms, times.back()) << m.captured(4).toStdString();
        }
        times << ms;
        lampsLine = lampsLine || m.captured(4).startsWith("At night the lamps");
    }
    EXPECT_GE(onsets.size(), 5); // the first sound and the paragraphs' ends
    for (const qint64 pause : onsets) {
        const double ms = test::SamplesMs(pause, kRate);
        double nearest = 1e12;
        for (double t : times)
            nearest = std::abs(t - ms) < std::abs(nearest - ms) ? t : nearest;
        EXPECT_NEAR(nearest, ms, 100) << "a pause without a line";
    }
    const qsizetype lines = times.size();
    // Every sentence has its line; the sentences keep their letters' case.
    EXPECT_GE(lines, 7) << lrcText.toStdString();
    EXPECT_TRUE(lampsLine) << lrcText.toStdString();
    EXPECT_TRUE(lrcText.startsWith("[ti:A Small Book]\n")) << lrcText.toStdString();
}

// Three text files as one book: a chapter per file titled by its name, at the place where the
// file's audio begins, and the length of the three files exported one by one.
TEST_F(AudiobookExport, BookOfThreeFilesHasAChapterPerFileAndTheirLength) {
    const QStringList names{"one", "two", "three"};
    const QStringList texts{"The first file is short. It ends here.",
                            "The second file is longer than the first one. It has three "
                            "sentences. This is the last of them.",
                            "The third file closes the book."};
    QStringList sources;
    for (int i = 0; i < 3; ++i)
        sources << env.writeFile("in/" + names[i] + ".txt", texts[i].toUtf8());
    const QString single = env.makeFolder("single");
    ASSERT_EQ(lumivox(sources + QStringList{"--out", single}).status, 0);
    double sum = 0;
    for (const QString& name : names)
        sum += test::ProbedDuration(single + "/" + name + ".mp3");

    const QString out = env.makeFolder("out");
    const QString book = out + "/Book.mp3";
    const test::ProgramResult r =
        lumivox(sources + QStringList{"--book", book, "--subtitles", "srt"});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.err.contains("saved\t" + QFile::encodeName(book) + "\n")) << r.err.constData();
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"Book.mp3", "Book.srt"}));
    EXPECT_TRUE(QDir(env.tempFolder()).entryList({"lumivox-export-*"}, QDir::AllEntries).isEmpty());

    const QJsonObject probed = test::ProbeMp3(book);
    EXPECT_EQ(probed["format"].toObject()["tags"].toObject()["title"].toString(), "Book");
    const QJsonArray chapters = probed["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 3);
    // Each chapter starts where its file's own audio is heard: past the first two frames
    // (decoded with the previous file's last frame) the book's samples are the file's, found
    // within a millisecond of the chapter's time. One sample off differs by thousands.
    const QList<qint16> decoded = test::DecodedAudio(book);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(titleOf(chapters, i), names[i]);
        const QList<qint16> own = test::DecodedAudio(single + "/" + names[i] + ".mp3");
        const qint64 at = qint64(startOf(chapters, i) * kRate / 1000 + 0.5);
        qint64 best = std::numeric_limits<qint64>::max();
        for (qint64 lag = -kRate / 1000 - 1; lag <= kRate / 1000 + 1; ++lag) {
            qint64 worst = 0;
            for (qint64 k = 1152; k < own.size() - 1152 && at + lag + k < decoded.size(); ++k)
                worst = std::max<qint64>(worst, std::abs(int(own[k]) - int(decoded[at + lag + k])));
            best = std::min(best, worst);
        }
        EXPECT_LE(best, 64) << i;
    }
    const double duration = test::ProbedDuration(book);
    EXPECT_NEAR(duration, sum, sum * 0.005);
    // One stream header for the whole book: the decoded length is what the header says.
    EXPECT_NEAR(test::SamplesMs(test::DecodedSamples(book), kRate) / 1000, duration, 0.1);
    QFile srt(out + "/Book.srt");
    ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
    const QByteArray cues = srt.readAll();
    EXPECT_TRUE(cues.startsWith("1\n00:00:00,000 --> ")) << cues.constData();
    EXPECT_TRUE(cues.contains("\nThe third file closes the book.\n")) << cues.constData();
    EXPECT_EQ(cues.count(" --> "), 6);
}

// A book whose file cannot be read is not made: one line for the file, one for the book.
TEST_F(AudiobookExport, BookWithAMissingFileIsNotMade) {
    const QString a = env.writeFile("in/a.txt", "Here is a file.");
    const QString book = env.makeFolder("out") + "/Book.mp3";
    const test::ProgramResult r = lumivox({a, env.path("in/missing.txt"), "--book", book});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(QFile::exists(book));
    EXPECT_EQ(r.err.count("not saved\t"), 2) << r.err.constData();
    EXPECT_TRUE(QDir(env.path("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(lumivox({a, "--subtitles", "vtt"}).status, 2);
    EXPECT_EQ(lumivox({a, "--book", env.path("out")}).status, 2);
}

// A source with nothing to hear is refused with its reason, alone and in a book: never a silent
// MP3 nor a moment's chapter.
TEST_F(AudiobookExport, ASourceWithoutTextIsRefused) {
    const QString good = env.writeFile("in/good.txt", "Here is a file with words.");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"empty", ""}, {"blank", "  \n\t\r\n \n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = env.writeFile(QString("in/%1.txt").arg(c.name), c.bytes);
        const QString out = env.makeFolder(QString("out-%1").arg(c.name));
        test::ProgramResult r = lumivox({source, good, "--out", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains("not saved\t" + QFile::encodeName(source) +
                                   "\tthe file has no text to read\n"))
            << r.err.constData();
        EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"good.mp3"});

        const QString book = out + "/Book.mp3";
        r = lumivox({good, source, "--book", book});
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(QFile::exists(book));
        EXPECT_TRUE(r.err.contains("not saved\t" + QFile::encodeName(book) + "\t" + c.name +
                                   ".txt could not be spoken: the file has no text to read\n"))
            << r.err.constData();
    }
}

// The files of --list stand where --list stands among the files named: in a book's chapters
// and in the track numbers of files exported one by one.
TEST_F(AudiobookExport, ListedFilesKeepTheirPlaceOnTheCommandLine) {
    QStringList paths;
    for (const char* name : {"alpha", "bravo", "charlie", "delta"})
        paths << env.writeFile(QString("in/%1.txt").arg(name),
                               QString("This is the file %1.").arg(name).toUtf8());
    const QString list = env.writeFile("in/list.txt", (paths[1] + "\n" + paths[2] + "\n").toUtf8());
    const struct {
        QStringList args;
        QStringList order;
    } cases[] = {
        {{paths[0], "--list", list, paths[3]}, {"alpha", "bravo", "charlie", "delta"}},
        {{"--list=" + list, paths[3], paths[0]}, {"bravo", "charlie", "delta", "alpha"}},
        {{paths[3], paths[0], "--list", list}, {"delta", "alpha", "bravo", "charlie"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order.join(' ').toStdString());
        const QString out = env.makeFolder(QString("out%1").arg(++n));
        const QString book = out + "/Book.mp3";
        test::ProgramResult r = lumivox(c.args + QStringList{"--book", book});
        ASSERT_EQ(r.status, 0) << r.err.constData();
        const QJsonArray chapters = test::ProbeMp3(book)["chapters"].toArray();
        ASSERT_EQ(chapters.size(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(titleOf(chapters, i), c.order[i]);

        const QString single = env.makeFolder(QString("single%1").arg(n));
        r = lumivox(c.args + QStringList{"--out", single});
        ASSERT_EQ(r.status, 0) << r.err.constData();
        for (int i = 0; i < 4; ++i) {
            const QJsonObject tags = test::ProbeMp3(single + "/" + c.order[i] + ".mp3")["format"]
                                         .toObject()["tags"]
                                         .toObject();
            EXPECT_EQ(tags["track"].toString(), QString("%1/4").arg(i + 1)) << i;
        }
    }
}

// Subtitles go beside the MP3 under its name: where that name is a source of the export, the
// file is not made and the source stays as it was.
TEST_F(AudiobookExport, SubtitlesNeverTakeThePlaceOfASource) {
    const QByteArray story = "A story that happens to be kept in a file ending in srt.";
    const QString source = env.writeFile("in/story.srt", story);
    test::ProgramResult r = lumivox({source, "--beside-source", "--subtitles", "srt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("not saved\t")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("is a text file of this export")) << r.err.constData();
    EXPECT_FALSE(QFile::exists(env.path("in/story.mp3")));

    // The same for a book whose synchronised text would replace one of its files.
    const QString notes = env.writeFile("in/notes.lrc", "Notes kept as lyrics by mistake.");
    const QString other = env.writeFile("in/other.txt", "Another file.");
    r = lumivox({notes, other, "--book", env.path("in/notes.mp3"), "--subtitles", "lrc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("is a text file of this export")) << r.err.constData();
    EXPECT_FALSE(QFile::exists(env.path("in/notes.mp3")));

    QFile f(source), g(notes);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly) && g.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), story);
    EXPECT_EQ(g.readAll(), "Notes kept as lyrics by mistake.");
}

// A picture kept with a source becomes the MP3's front cover: the source's own NAME.png first,
// else cover.jpg/png in any usual spelling; a file that only pretends to be a picture is not.
TEST_F(AudiobookExport, PictureKeptWithTheSourceBecomesTheCover) {
    const auto picture = [](QColor colour) {
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    };
    const QByteArray own = picture(Qt::red), shared = picture(Qt::blue);
    const QString story = env.writeFile("a/story.txt", "A story with its own picture.");
    env.writeFile("a/story.png", own);
    env.writeFile("a/cover.png", shared);
    const QString tale = env.writeFile("b/tale.txt", "A tale kept with a cover of its folder.");
    env.writeFile("b/cover.jpg", "not a picture at all");
    env.writeFile("b/Cover.PNG", shared);
    const QString plain = env.writeFile("c/plain.txt", "A text with no picture.");
    const QString out = env.makeFolder("out");
    const test::ProgramResult r = lumivox({story, tale, plain, "--out", out});
    ASSERT_EQ(r.status, 0) << r.err.constData();

    const struct {
        const char* mp3;
        QByteArray picture;
    } rows[] = {{"story.mp3", own}, {"tale.mp3", shared}, {"plain.mp3", {}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mp3);
        const QString mp3 = out + "/" + row.mp3;
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        ASSERT_TRUE(file.isValid() && file.hasID3v2Tag());
        const TagLib::ID3v2::FrameList frames = file.ID3v2Tag()->frameList("APIC");
        if (row.picture.isEmpty()) {
            EXPECT_TRUE(frames.isEmpty());
            continue;
        }
        ASSERT_EQ(frames.size(), 1u);
        auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
        ASSERT_NE(apic, nullptr);
        EXPECT_EQ(apic->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        EXPECT_EQ(apic->mimeType(), "image/png");
        EXPECT_EQ(QByteArray(apic->picture().data(), int(apic->picture().size())), row.picture);
        // ffprobe shows it as the file's attached picture.
        const test::ToolRun probe =
            test::RunTool("ffprobe", {"-v", "error", "-show_entries",
                                      "stream=codec_name:stream_disposition=attached_pic", "-of",
                                      "csv=p=0", mp3});
        EXPECT_TRUE(probe.out.contains("png,1")) << probe.out.constData();
    }
}

// A default export (ID3v2.3) is read by the common tag readers: FFmpeg's ffprobe, mutagen,
// eyeD3 and id3lib's id3v2 each find its title, artist, album, track number and chapters.
TEST_F(AudiobookExport, EveryTagReaderReadsADefaultExport) {
    const QString notes = env.writeFile("shelf/notes.txt", "A short note.");
    const QString epub = env.path("shelf/harbour.epub");
    fixtures::WriteEpub(epub, {kSections[0], kSections[1], kSections[2]});
    const QString out = env.makeFolder("out");
    const test::ProgramResult r = lumivox({notes, epub, "--out", out});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    const QString mp3 = out + "/harbour.mp3";
    const QStringList chapterTitles{"Contents: The Harbour", "Contents: The Wind",
                                    "Contents: The Lamps"};

    const QJsonObject probed = test::ProbeMp3(mp3);
    const QJsonObject tags = probed["format"].toObject()["tags"].toObject();
    EXPECT_EQ(tags["title"].toString(), "A Small Book");
    EXPECT_EQ(tags["artist"].toString(), "Ada Writer");
    EXPECT_EQ(tags["album"].toString(), "shelf");
    EXPECT_EQ(tags["track"].toString(), "2/2");
    const QJsonArray chapters = probed["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(titleOf(chapters, i), chapterTitles[i]);

    // mutagen (Debian's python3-mutagen, so the system's interpreter).
    const char* script = "import sys\n"
                         "from mutagen.id3 import ID3\n"
                         "t = ID3(sys.argv[1])\n"
                         "print('version', t.version[1])\n"
                         "for k in ('TIT2', 'TPE1', 'TALB', 'TRCK'):\n"
                         "    print(k, t[k].text[0])\n"
                         "for c in sorted(t.getall('CHAP'), key=lambda c: c.start_time):\n"
                         "    print('CHAP', c.start_time, c.sub_frames['TIT2'].text[0])\n"
                         "print('CTOC', ','.join(t.getall('CTOC')[0].child_element_ids))\n";
    const test::ToolRun m = test::RunTool("/usr/bin/python3", {"-c", script, mp3});
    ASSERT_EQ(m.exitCode, 0) << m.err.constData();
    const QStringList lines = QString::fromUtf8(m.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 9) << m.out.constData();
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"version 3", "TIT2 A Small Book", "TPE1 Ada Writer",
                                            "TALB shelf", "TRCK 2/2"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            lines[5 + i],
            QString("CHAP %1 %2").arg(qint64(startOf(chapters, i) + 0.5)).arg(chapterTitles[i]));
    EXPECT_EQ(lines[8], "CTOC chp0,chp1,chp2");

    const test::ToolRun eyed3 = test::RunTool("eyeD3", {"--no-color", "-v", mp3});
    ASSERT_EQ(eyed3.exitCode, 0) << eyed3.err.constData();
    for (const char* shown : {"ID3 v2.3:\n", "title: A Small Book\n", "artist: Ada Writer\n",
                              "album: shelf\n", "track: 2/2", "CHAP x 3 (", "CTOC ("})
        EXPECT_TRUE(eyed3.out.contains(shown)) << shown << "\n" << eyed3.out.constData();

    const test::ToolRun id3lib = test::RunTool("id3v2", {"-l", mp3});
    ASSERT_EQ(id3lib.exitCode, 0) << id3lib.err.constData();
    for (const char* shown :
         {"TIT2 (Title/songname/content description): A Small Book\n",
          "TPE1 (Lead performer(s)/Soloist(s)): Ada Writer\n",
          "TALB (Album/Movie/Show title): shelf\n", "TRCK (Track number/Position in set): 2/2\n"})
        EXPECT_TRUE(id3lib.out.contains(shown)) << shown << "\n" << id3lib.out.constData();
    // id3lib lists the chapter frames without their contents.
    EXPECT_EQ(id3lib.out.count("\nCHAP ("), 3) << id3lib.out.constData();
    EXPECT_EQ(id3lib.out.count("\nCTOC ("), 1) << id3lib.out.constData();
}
