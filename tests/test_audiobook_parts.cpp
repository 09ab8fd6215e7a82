// The parts of audiobook output on their own: ID3v2.3 and 2.4 tags and chapter frames on real MP3
// files made by lame from the engine's speech, the engine's position marks against the silences of
// its audio, the timeline that places text in the joined stream, chapter planning and the
// synchronised-text writers.
#include "base/Failure.h"
#include "export/Audiobook.h"
#include "export/ChapterPlan.h"
#include "export/Encoder.h"
#include "export/LanguageCode.h"
#include "export/MarkFile.h"
#include "export/Mp3Stream.h"
#include "export/Mp3Tags.h"
#include "export/SentenceBreaks.h"
#include "export/SpeechTimeline.h"
#include "export/Subtitles.h"
#include "export/TextAlignment.h"
#include "export/TextChunker.h"
#include "speech/PronunciationRules.h"
#include "speech/Synthesizer.h"
#include "speech/WavWriter.h"
#include "support/AudioTools.h"
#include "support/EncoderRuns.h"
#include "support/Mp3Probe.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <limits>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>

using namespace lumivox;

namespace {

constexpr int kRate = speech::kSampleRate;

struct Spoken {
    QList<qint16> samples;
    QList<speech::TextMark> marks;
};

// Speaks the text with the default voice, keeping the samples and the engine's marks.
Spoken speak(const QString& text, int rate = 0) {
    Spoken s;
    speech::Synthesize(
        text, {-1, 100, rate},
        [&](const int16_t* samples, size_t count) {
            s.samples.append(QList<qint16>(samples, samples + count));
            return true;
        },
        [&](const speech::TextMark& m) { s.marks.append(m); });
    return s;
}

struct Parts : ::testing::Test {
    test::TestEnv env;
    test::ScriptedInteraction ui;

    QString encode(const QString& name, const QList<qint16>& samples) {
        const QString wav = env.path(name + ".wav");
        const QString mp3 = env.path(name + ".mp3");
        {
            speech::WavWriter writer(wav);
            writer.write(samples.constData(), size_t(samples.size()));
            writer.close();
        }
        EXPECT_EQ(WAVToMP3(ui, FindProgram("lame"), wav, mp3), 0);
        return mp3;
    }
};

const QString kThreeChapters = QStringLiteral(
    "Chapter One\n\nThe morning was grey and the harbour lay quiet under the fog. "
    "Nobody walked on the pier.\n\n"
    "Chapter Two\n\nBy noon the wind had turned, and the boats went out one after another. "
    "The gulls followed them.\n\n"
    "Chapter Three\n\nAt night the lamps were lit along the shore. Everyone came home.\n");

} // namespace

TEST_F(Parts, TagsAndChaptersReadBackWithTagLibAndFfprobe) {
    const Spoken spoken = speak(QStringLiteral("A short text. It has two sentences."));
    const QString mp3 = encode("tagged", spoken.samples);
    const double before = test::ProbedDuration(mp3);
    const qint64 decodedBefore = test::DecodedSamples(mp3);
    ASSERT_GT(before, 1.0);

    Mp3Tags tags;
    tags.title = QStringLiteral("Die Überfahrt");
    tags.artist = QStringLiteral("Ana Lópes");
    tags.album = QStringLiteral("Short Stories");
    tags.track = 2;
    tags.trackCount = 3;
    tags.language = QStringLiteral("de");
    tags.comment = QStringLiteral("eSpeak NG German");
    tags.encoderSettings = QStringLiteral("lame -h");
    for (const Id3Version version : {Id3Version::V23, Id3Version::V24}) {
        SCOPED_TRACE(int(version));
        tags.version = version;
        // In 2.3 a title long enough that its frame's size is coded differently from 2.4's
        // synchsafe sizes. (ffmpeg reads the sizes of the frames inside a chapter as plain numbers
        // in either version, so it misses a 2.4 chapter title over 127 bytes.)
        const QString longTitle =
            version == Id3Version::V23 ? QStringLiteral("Ende: ") + QString(90, u'ü') : "Ende";
        const QList<ChapterMark> chapters{{QStringLiteral("Anfang"), 0, 800},
                                          {longTitle, 800, qint64(before * 1000)}};
        // Twice: the second tag replaces the first, nothing is doubled.
        WriteMp3Tags(mp3, Mp3Tags{}, {{QStringLiteral("old"), 0, 10}});
        WriteMp3Tags(mp3, tags, chapters);

        {
            TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
            ASSERT_TRUE(file.isValid());
            ASSERT_TRUE(file.hasID3v2Tag());
            EXPECT_FALSE(file.hasID3v1Tag());
            TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
            EXPECT_EQ(tag.header()->majorVersion(), unsigned(version));
            auto* title = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(
                tag.frameList("TIT2").front());
            ASSERT_NE(title, nullptr);
            // 2.3 has no UTF-8: UTF-16 with a byte-order mark.
            EXPECT_EQ(title->textEncoding(),
                      version == Id3Version::V23 ? TagLib::String::UTF16 : TagLib::String::UTF8);
            EXPECT_EQ(test::Id3FrameText(tag, "TIT2"), tags.title);
            EXPECT_EQ(test::Id3FrameText(tag, "TPE1"), tags.artist);
            EXPECT_EQ(test::Id3FrameText(tag, "TALB"), tags.album);
            EXPECT_EQ(test::Id3FrameText(tag, "TRCK"), QStringLiteral("2/3"));
            EXPECT_EQ(test::Id3FrameText(tag, "TLAN"), "deu"); // ISO 639-2 for "de"
            EXPECT_EQ(test::Id3FrameText(tag, "TSSE"), tags.encoderSettings);
            ASSERT_EQ(tag.frameList("COMM").size(), 1u);
            EXPECT_EQ(
                QString::fromStdString(tag.frameList("COMM").front()->toString().to8Bit(true)),
                tags.comment);
            const TagLib::ID3v2::FrameList chap = tag.frameList("CHAP");
            ASSERT_EQ(chap.size(), 2u);
            auto* second = dynamic_cast<TagLib::ID3v2::ChapterFrame*>(chap[1]);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(second->startTime(), 800u);
            ASSERT_EQ(second->embeddedFrameList("TIT2").size(), 1u);
            EXPECT_EQ(QString::fromStdString(
                          second->embeddedFrameList("TIT2").front()->toString().to8Bit(true)),
                      longTitle);
            const TagLib::ID3v2::FrameList toc = tag.frameList("CTOC");
            ASSERT_EQ(toc.size(), 1u);
            auto* table = dynamic_cast<TagLib::ID3v2::TableOfContentsFrame*>(toc.front());
            ASSERT_NE(table, nullptr);
            EXPECT_TRUE(table->isTopLevel());
            EXPECT_TRUE(table->isOrdered());
            EXPECT_EQ(table->entryCount(), 2u);
        }

        const QJsonObject probed = test::ProbeMp3(mp3);
        const QJsonObject format = probed["format"].toObject();
        const QJsonObject t = format["tags"].toObject();
        EXPECT_EQ(t["title"].toString(), tags.title);
        EXPECT_EQ(t["artist"].toString(), tags.artist);
        EXPECT_EQ(t["album"].toString(), tags.album);
        EXPECT_EQ(t["track"].toString(), QStringLiteral("2/3"));
        EXPECT_EQ(t["language"].toString(), "deu");
        EXPECT_EQ(t["comment"].toString(), tags.comment);
        EXPECT_EQ(t["encoder"].toString(), tags.encoderSettings);
        const QJsonArray listed = probed["chapters"].toArray();
        ASSERT_EQ(listed.size(), 2);
        EXPECT_EQ(listed[0].toObject()["tags"].toObject()["title"].toString(),
                  QStringLiteral("Anfang"));
        EXPECT_NEAR(listed[1].toObject()["start_time"].toString().toDouble(), 0.8, 0.001);
        EXPECT_EQ(listed[1].toObject()["tags"].toObject()["title"].toString(), longTitle);
        // The audio is untouched: same length, same samples.
        EXPECT_NEAR(format["duration"].toString().toDouble(), before, 0.03);
        EXPECT_EQ(test::DecodedSamples(mp3), decodedBefore);
        EXPECT_TRUE(test::Mpg123Complaints(mp3).isEmpty())
            << test::Mpg123Complaints(mp3).toStdString();
    }
}

TEST_F(Parts, TagOfAnUnreadableFileFailsAndLeavesNothing) {
    EXPECT_THROW(WriteMp3Tags(env.path("missing.mp3"), Mp3Tags{}, {}), Failure);
    EXPECT_THROW(WriteMp3Tags(env.path(), Mp3Tags{}, {}), Failure); // a folder
    EXPECT_EQ(QDir(env.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);
}

// The engine's sentence marks fall where its audio starts again after each sentence's pause,
// and name the sentences' places in the text, also after letters outside the BMP.
TEST(EngineMarks, SentenceMarksMatchThePausesOfTheAudio) {
    const QString text = QStringLiteral("The first sentence is here. A second one follows it! "
                                        "Does a third one ask? Caf\u00e9 and \U0001D11E music end "
                                        "it. The last one closes.");
    const Spoken spoken = speak(text);
    QList<speech::TextMark> sentences;
    for (const speech::TextMark& m : spoken.marks)
        if (m.kind == speech::TextMark::Sentence)
            sentences.append(m);
    const QStringList starts{"The first", "A second", "Does a", "Caf\u00e9", "The last"};
    ASSERT_EQ(sentences.size(), starts.size());
    const QList<qint64> onsets = test::SoundOnsets(spoken.samples, kRate, 150);
    for (qsizetype i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(sentences[i].position, text.indexOf(starts[i])) << i;
        const double ms = test::SamplesMs(sentences[i].sample, kRate);
        EXPECT_NEAR(test::NearestOnsetMs(onsets, kRate, ms), ms, 50) << starts[i].toStdString();
    }
    // Word marks point at words: "music" after the character outside the BMP.
    bool music = false;
    for (const speech::TextMark& m : spoken.marks)
        music = music || (m.kind == speech::TextMark::Word &&
                          QStringView(text).mid(m.position).startsWith(u"music"));
    EXPECT_TRUE(music);
}

TEST(Timeline, PiecesLayoutsAndLookups) {
    SpeechTimeline t;
    // Two pieces of a text: the second's text begins at 100, its audio at 50000.
    t.addPiece(100, 50000,
               {{speech::TextMark::Sentence, 0, 0, 0}, {speech::TextMark::Word, 10, 0, 3000}});
    t.addPiece(0, 0,
               {{speech::TextMark::Sentence, 0, 0, 0},
                {speech::TextMark::Word, 0, 0, 0},
                {speech::TextMark::Sentence, 40, 0, 20000}});
    ASSERT_EQ(t.marks().size(), 5);
    EXPECT_EQ(t.marks()[0].kind, speech::TextMark::Sentence); // before the word at the same place
    EXPECT_EQ(t.sampleAt(0), 0);
    EXPECT_EQ(t.sampleAt(1), 20000);
    EXPECT_EQ(t.sampleAt(100), 50000);
    EXPECT_EQ(t.sampleAt(105), 53000);
    EXPECT_EQ(t.sampleAt(111), -1);
    EXPECT_EQ(t.sentences().size(), 3);
    EXPECT_EQ(t.nearestPause(30000, 0, 100000), 20000);
    EXPECT_EQ(t.nearestPause(30000, 25000, 100000), 50000);
    EXPECT_EQ(t.nearestPause(52000, 51000, 100000), 53000); // only a word start there

    // Runs of spoken samples in the joined stream: a cut left 1000 samples out.
    SampleLayout layout;
    layout.addRun(0, 40000, 0);
    layout.addRun(41000, 30000, 40500);
    const struct {
        qint64 spoken, joined;
    } cases[] = {{0, 0},         {39999, 39999}, {40500, 40500}, {41000, 40500},
                 {50000, 49500}, {71000, 70500}, {90000, 70500}};
    for (const auto& c : cases)
        EXPECT_EQ(layout.toJoined(c.spoken), c.joined) << c.spoken;
    const SpeechTimeline relaid = Relaid(t, layout);
    EXPECT_EQ(relaid.sampleAt(100), 49500);
}

TEST(ChapterPlanning, StructuredChaptersStartWhereTheirWordsAreSpoken) {
    SpeechTimeline t;
    for (int i = 0; i < 10; ++i)
        t.add(speech::TextMark::Sentence, i * 100, qint64(i) * 10 * kRate); // one every 10 s
    const ChapterSpan span{0, 100 * kRate, kRate, QStringLiteral("Book"), false};
    // Starting at the text's start: no lead chapter.
    QList<ChapterMark> c = PlanChapters({{"One", 0}, {"Two", 250}, {"Three", 700}}, t, span);
    ASSERT_EQ(c.size(), 3);
    EXPECT_EQ(c[0].title, "One");
    EXPECT_EQ(c[0].startMs, 0);
    EXPECT_EQ(c[1].startMs, 30000); // the first mark at or after offset 250
    EXPECT_EQ(c[0].endMs, c[1].startMs);
    EXPECT_EQ(c[2].endMs, 100000);
    // Text before the first chapter gets the title; in a book the first chapter carries it.
    c = PlanChapters({{"Two", 250}}, t, span);
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c[0].title, "Book");
    EXPECT_EQ(c[0].endMs, 30000);
    ChapterSpan inBook = span;
    inBook.startSample = 0;
    inBook.leadWithTitle = true;
    c = PlanChapters({{"One", 0}, {"Two", 250}}, t, inBook);
    EXPECT_EQ(c[0].title, "Book: One");
}

TEST(ChapterPlanning, TextWithoutStructureGetsAChapterEveryTenMinutesAtAPause) {
    SpeechTimeline t;
    const qint64 total = qint64(35) * 60 * kRate;
    // Sentences every 7.3 s: the pauses rarely fall on the minute.
    for (qint64 s = 0, i = 0; s < total; s += qint64(7.3 * kRate), ++i)
        t.add(speech::TextMark::Sentence, i * 80, s);
    const QList<ChapterMark> c =
        PlanChapters({}, t, {0, total, kRate, QStringLiteral("Notes"), false});
    ASSERT_EQ(c.size(), 4);
    EXPECT_EQ(c[0].title, "Notes");
    EXPECT_EQ(c[1].title, "Notes (2)");
    for (int k = 1; k < 4; ++k) {
        EXPECT_NEAR(double(c[k].startMs), k * 600000.0, 3650.0) << k;
        bool atSentence = false;
        for (const SpeechTimeline::Mark& m : t.sentences())
            atSentence = atSentence || SamplesToMs(m.sample, kRate) == c[k].startMs;
        EXPECT_TRUE(atSentence) << k;
        EXPECT_EQ(c[k - 1].endMs, c[k].startMs);
    }
    EXPECT_EQ(c.back().endMs, 35 * 60000);
    // A text of 10 min 30 s: the last part would be too short, one chapter.
    EXPECT_EQ(PlanChapters({}, t, {0, qint64(630) * kRate, kRate, "x", false}).size(), 1);
}

// A three-chapter text spoken in two pieces, encoded, joined with its tag: every chapter starts
// in the MP3 where sound starts after the heading's pause.
TEST_F(Parts, ChaptersOfAJoinedStreamMatchTheAudio) {
    const qsizetype cut = kThreeChapters.indexOf(QStringLiteral("Chapter Two"));
    const QString pieces[] = {kThreeChapters.left(cut), kThreeChapters.mid(cut)};
    SpeechTimeline spoken;
    QList<mp3::Part> parts;
    qint64 spokenBase = 0;
    QList<qint64> pieceStarts;
    for (int i = 0; i < 2; ++i) {
        const Spoken s = speak(pieces[i]);
        spoken.addPiece(i == 0 ? 0 : cut, spokenBase, s.marks);
        pieceStarts.append(spokenBase);
        parts.append({encode(QStringLiteral("piece%1").arg(i), s.samples), s.samples.size()});
        spokenBase += s.samples.size();
    }
    const QString out = env.path("book.mp3");
    QList<ChapterMark> planned;
    const mp3::JoinLayout layout = mp3::JoinMP3(parts, out, [&](const mp3::JoinLayout& l) {
        SampleLayout runs;
        for (int i = 0; i < 2; ++i)
            runs.addRun(pieceStarts[i], parts[i].samples, l.partStarts[i]);
        planned =
            PlanChapters({{"Chapter One", 0},
                          {"Chapter Two", cut},
                          {"Chapter Three", kThreeChapters.indexOf("Chapter Three")}},
                         Relaid(spoken, runs), {0, l.totalSamples, l.sampleRate, "Harbour", false});
        Mp3Tags tags;
        tags.title = QStringLiteral("Harbour");
        return RenderId3v2(tags, planned);
    });
    ASSERT_EQ(planned.size(), 3);
    const QList<qint16> decoded = test::DecodedAudio(out);
    EXPECT_EQ(decoded.size(), layout.totalSamples);
    // A piece's speech ends without a pause of its own: the heading after it follows the last
    // word by about 100 ms.
    const QList<qint64> onsets = test::SoundOnsets(decoded, kRate, 80);
    const QJsonArray listed = test::ProbeMp3(out)["chapters"].toArray();
    ASSERT_EQ(listed.size(), 3);
    for (int i = 1; i < 3; ++i) {
        const double ms = listed[i].toObject()["start_time"].toString().toDouble() * 1000;
        EXPECT_NEAR(test::NearestOnsetMs(onsets, kRate, ms), ms, 50) << i;
    }
    EXPECT_NEAR(listed[2].toObject()["end_time"].toString().toDouble(),
                test::SamplesMs(decoded.size(), kRate) / 1000, 0.002);
}

TEST(SyncText, LrcAndSrtLines) {
    const QString text = QStringLiteral("First one.  Second\nline two! Third?");
    const QList<TimedLine> lines =
        SentenceLines(text, {{0, 0}, {12, 1234}, {text.indexOf("Third"), 3723456}});
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1].text, "Second line two!");
    EXPECT_EQ(LrcText(lines, "T", 3725000),
              "[ti:T]\n[length:62:05]\n[00:00.00]First one.\n[00:01.23]Second line two!\n"
              "[62:03.46]Third?\n");
    EXPECT_EQ(SrtText(lines, 3725000), "1\n00:00:00,000 --> 00:00:01,234\nFirst one.\n\n"
                                       "2\n00:00:01,234 --> 01:02:03,456\nSecond line two!\n\n"
                                       "3\n01:02:03,456 --> 01:02:05,000\nThird?\n\n");
    bool ok = true;
    EXPECT_EQ(ParseSubtitleFormat("SRT", &ok), SubtitleFormat::Srt);
    EXPECT_TRUE(ok);
    ParseSubtitleFormat("vtt", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(SubtitlePathFor("/a/b.c/book.mp3", SubtitleFormat::Lrc), "/a/b.c/book.lrc");

    // Control characters in the source never reach a cue raw.
    const QString controlled = QStringLiteral("Nul\0here\x01"
                                              "and\x1b[0m\x7f\tend.");
    const QList<TimedLine> clean = SentenceLines(QString(controlled), {{0, 0}});
    ASSERT_EQ(clean.size(), 1);
    EXPECT_EQ(clean[0].text, "Nul here and [0m end.");
    for (const QString& cues : {SrtText(clean, 1000), LrcText(clean, "T", 1000)})
        for (const QChar c : cues)
            EXPECT_TRUE(c.unicode() >= 0x20 || c == u'\n') << int(c.unicode());
}

// Offsets in cleaned chunks lead back to the same words of the source, across line ends of
// every kind, entities, letters that lowercase to two, characters outside the BMP and chunk
// boundaries.
TEST(ChunkAlignmentTest, ChunkOffsetsLeadBackToTheSourceWords) {
    const QString source = QStringLiteral(
        "First Line,\r\nSecond&#xa0;Word\rThird \u0130stanbul \U0001D11E end\n\nFourth line\n"
        "Fifth \U0001F600 smile\r\n");
    // The cleaned chunks, as the chunker writes them: lines joined by "\n", none at a cut.
    const QString chunk1 =
        QStringLiteral("first line,\nsecond word\nthird i\u0307stanbul \U0001D11E end");
    const QString chunk2 = QStringLiteral("\nfourth line\nfifth   smile");
    ChunkAlignment align(source);
    const QStringList words1{"line", "second", "word", "third", "stanbul", "end"};
    QList<qsizetype> at1;
    for (const QString& w : words1)
        at1.append(chunk1.indexOf(w));
    const QList<qsizetype> placed1 = align.place(chunk1, at1);
    ASSERT_EQ(placed1.size(), words1.size());
    for (qsizetype i = 0; i < words1.size(); ++i)
        EXPECT_EQ(placed1[i], source.indexOf(words1[i], 0, Qt::CaseInsensitive))
            << words1[i].toStdString();
    const QList<qsizetype> placed2 = align.place(
        chunk2, {chunk2.indexOf("fourth"), chunk2.indexOf("fifth"), chunk2.indexOf("smile")});
    EXPECT_EQ(placed2, (QList<qsizetype>{source.indexOf("Fourth"), source.indexOf("Fifth"),
                                         source.indexOf("smile")}));
}

// Where pronunciation rules lengthen, shorten or remove words, the chunker's map leads the
// offsets of the spoken chunk back to the source's words; inside a replacement, to the start
// of the words it replaced.
TEST_F(Parts, ChunkOffsetsLeadBackThroughPronunciationRules) {
    using speech::PronunciationRule;
    const QString source = QStringLiteral("Dr. Lee met the UN envoy in \u0130stanbul.\nAn "
                                          "extraordinarily long day, um, said Dr. Lee.\r\n"
                                          "It was 12 km away &#xa0;now.\n");
    const auto word = [](const char* find, const char* say) {
        return PronunciationRule{PronunciationRule::Word, find, say, {}};
    };
    using Pairs = QList<std::pair<QString, QString>>; // in the chunk, in the source
    const Pairs unchanged{{"lee", "Lee"},   {"envoy", "envoy"}, {"stanbul", "stanbul"},
                          {"long", "long"}, {"said", "said"},   {"away", "away"},
                          {"now", "now"}};
    const struct {
        const char* name;
        QList<PronunciationRule> rules;
        Pairs replaced;
    } cases[] = {
        {"none", {}, {}},
        {"lengthening",
         {word("Dr.", "Doctor"), word("UN", "the united nations general assembly")},
         {{"doctor", "Dr."}, {"united nations", "UN"}}},
        {"shortening",
         {word("extraordinarily", "very"), word("um", "")},
         {{"very", "extraordinarily"}}},
        {"pattern",
         {{PronunciationRule::Pattern, "(\\d+) km", "\\1 kilometres", {}}},
         {{"kilometres", "12 km"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = env.writeFile(QString("rules/%1.txt").arg(c.name), source.toUtf8());
        const speech::RuleSet rules = speech::PronunciationRules(c.rules).forLanguages({});
        ASSERT_EQ(CutTextFile(input, 0, {}, &rules), 1);
        QFile file(ChunkFileName(input, 1));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString chunk = QString::fromUtf8(file.readAll());
        QString base = ChunkFileName(input, 1);
        base.chop(4);
        const speech::RewriteMap map = ReadRewriteFile(base + ".map");
        EXPECT_EQ(map.isEmpty(), c.rules.isEmpty()) << chunk.toStdString();
        QList<std::pair<qsizetype, qsizetype>> expected; // chunk offset, source offset
        for (const auto& [spoken, written] : unchanged + c.replaced) {
            const qsizetype at = chunk.indexOf(spoken);
            ASSERT_GE(at, 0) << spoken.toStdString() << " in " << chunk.toStdString();
            expected.append({at, source.indexOf(written)});
        }
        std::sort(expected.begin(), expected.end());
        QList<qsizetype> offsets;
        for (const auto& e : expected)
            offsets.append(e.first);
        const QList<qsizetype> placed = ChunkAlignment(source).place(chunk, offsets, map);
        ASSERT_EQ(placed.size(), expected.size());
        for (qsizetype i = 0; i < placed.size(); ++i)
            EXPECT_EQ(placed[i], expected[i].second)
                << chunk.mid(expected[i].first, 12).toStdString() << " -> "
                << source.mid(placed[i], 12).toStdString();
    }
}

TEST_F(Parts, MarkFilesCarryTheMarks) {
    const QString path = env.path("chunk.marks");
    {
        MarkFileWriter writer(path);
        writer.add({speech::TextMark::Sentence, 0, 0, 0});
        writer.add({speech::TextMark::Word, 123456789012, 0, 98765432109});
        writer.close();
    }
    const QList<speech::TextMark> marks = ReadMarkFile(path);
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[1].kind, speech::TextMark::Word);
    EXPECT_EQ(marks[1].position, 123456789012);
    EXPECT_EQ(marks[1].sample, 98765432109);
    EXPECT_EQ(ReadMarkFile(path, 1).size(), 1);
    EXPECT_TRUE(ReadMarkFile(env.path("none.marks")).isEmpty());
    EXPECT_THROW(MarkFileWriter(env.path("no/such/folder/x.marks")), Failure);
}

// Three tagged MP3 files become one book: one chapter per file at the file's start, its length
// the sum of theirs, its sentences moved with the files.
TEST_F(Parts, BookOfThreeFilesHasAChapterPerFileAndTheirWholeLength) {
    const QStringList texts{"The first file speaks. It is short.",
                            "The second file is a little longer. It has three sentences. Here "
                            "is the last.",
                            "Third and last file."};
    QList<BookPart> parts;
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const Spoken s = speak(texts[i]);
        const QString single = env.path(QStringLiteral("file%1.mp3").arg(i));
        const QString encoded = encode(QStringLiteral("raw%1").arg(i), s.samples);
        BookPart part{single, {}, {}};
        mp3::JoinMP3({{encoded, s.samples.size()}}, single, [&](const mp3::JoinLayout& l) {
            const qint64 total = SamplesToMs(l.totalSamples, l.sampleRate);
            part.chapters = {{QStringLiteral("File %1").arg(i + 1), 0, total}};
            Mp3Tags tags;
            tags.title = part.chapters[0].title;
            return RenderId3v2(tags, part.chapters);
        });
        for (const speech::TextMark& m : s.marks)
            if (m.kind == speech::TextMark::Sentence)
                part.lines.append({SamplesToMs(m.sample, kRate), texts[i]});
        sum += test::ProbedDuration(single);
        parts.append(part);
    }
    Mp3Tags tags;
    tags.title = QStringLiteral("Three Files");
    const QString out = env.path("out/book.mp3");
    QDir().mkpath(env.path("out"));
    const BookResult book = JoinBook(parts, out, tags, SubtitleFormat::Lrc);
    const QJsonArray listed = test::ProbeMp3(out)["chapters"].toArray();
    ASSERT_EQ(listed.size(), 3);
    // Each chapter starts where the file's own audio is heard in the book: past the first two
    // frames (which decode with the previous file's last frame), the samples are the file's.
    const QList<qint16> decoded = test::DecodedAudio(out);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject c = listed[i].toObject();
        EXPECT_EQ(c["tags"].toObject()["title"].toString(), QStringLiteral("File %1").arg(i + 1));
        const double ms = c["start_time"].toString().toDouble() * 1000;
        const QList<qint16> own = test::DecodedAudio(parts[i].mp3);
        // The chapter time is in whole milliseconds: the file's samples lie within one
        // millisecond of it. One sample off differs by thousands; in place, by rounding.
        const qint64 at = qint64(ms * kRate / 1000 + 0.5);
        qint64 best = std::numeric_limits<qint64>::max(), bestLag = 0;
        for (qint64 lag = -kRate / 1000 - 1; lag <= kRate / 1000 + 1; ++lag) {
            qint64 worst = 0;
            for (qint64 k = 1152; k < own.size() - 1152 && at + lag + k < decoded.size(); ++k)
                worst = std::max<qint64>(worst, std::abs(int(own[k]) - int(decoded[at + lag + k])));
            if (worst < best)
                best = worst, bestLag = lag;
        }
        EXPECT_LE(best, 64) << i << " at lag " << bestLag;
        if (i > 0) {
            EXPECT_EQ(c["start_time"].toString(), listed[i - 1].toObject()["end_time"].toString());
        }
    }
    EXPECT_NEAR(test::ProbedDuration(out), sum, sum * 0.005);
    EXPECT_EQ(book.lines.size(), 6);
    EXPECT_GT(book.lines[2].startMs,
              listed[1].toObject()["start_time"].toString().toDouble() * 1000 - 1);
    QFile lrc(env.path("out/book.lrc"));
    ASSERT_TRUE(lrc.open(QIODevice::ReadOnly));
    EXPECT_EQ(lrc.readAll().count("]The second file"), 3);
    EXPECT_TRUE(QDir(env.path("out")).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    // A part that is not there: no book, no sidecar, nothing half made.
    parts[1].mp3 = env.path("missing.mp3");
    EXPECT_THROW(JoinBook(parts, env.path("out/second.mp3"), tags, SubtitleFormat::Srt), Failure);
    EXPECT_EQ(QDir(env.path("out")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(LanguageCodes, TagsAndVoiceLanguagesBecomeIso639_2) {
    const struct {
        const char* tag;
        const char* code;
    } rows[] = {
        {"en-gb", "eng"}, {"en_US", "eng"}, {"de", "deu"},  {"de-AT", "deu"},
        {"fr-be", "fra"}, {"es", "spa"},    {"it", "ita"},  {"pt-br", "por"},
        {"nl", "nld"},    {"ru", "rus"},    {"pl", "pol"},  {"cs", "ces"},
        {"ja", "jpn"},    {"zh", "zho"},    {"cmn", "zho"}, {"yue", "zho"},
        {"hy", "hye"},    {"eng", "eng"},   {"ger", "deu"}, {"fas", "fas"},
        {"", ""},         {"x", ""},        {"qqq-x", ""},  {"en-gb-x-rp", "eng"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Iso639_2Code(QString::fromLatin1(row.tag)), QString::fromLatin1(row.code))
            << row.tag;
}

// Sentences for subtitles: abbreviations do not end them, hard-wrapped lines do not cut them,
// blank lines and headings do.
TEST(SyncText, SentencesKnowAbbreviationsAndReadWrappedLinesWhole) {
    const struct {
        const char* text;
        QList<qsizetype> headings;
        QStringList sentences;
    } rows[] = {
        {"Dr. Smith went home. He slept well.", {}, {"Dr. Smith went home. ", "He slept well."}},
        {"This sentence is wrapped\nacross two lines. The next one\nalso wraps here.",
         {},
         {"This sentence is wrapped\nacross two lines. ", "The next one\nalso wraps here."}},
        {"Windows lines\r\nwrap too. Next.", {}, {"Windows lines\r\nwrap too. ", "Next."}},
        {"One paragraph ends here\n\nAnother starts.",
         {},
         {"One paragraph ends here\n\n", "Another starts."}},
        {"Chapter 1\nIt was dark. It rained.", {0}, {"Chapter 1\n", "It was dark. ", "It rained."}},
        {"  \n\n", {}, {}},
    };
    for (const auto& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        const QList<qsizetype> starts = SentenceStarts(text, QStringLiteral("en"), row.headings);
        QStringList sentences;
        for (qsizetype i = 0; i < starts.size(); ++i)
            sentences << text.mid(starts[i], (i + 1 < starts.size() ? starts[i + 1] : text.size()) -
                                                 starts[i]);
        EXPECT_EQ(sentences, row.sentences) << row.text;
    }
}
