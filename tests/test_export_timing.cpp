// Subtitles and chapter marks at the time their words are heard, over voices of every engine,
// speaking rates and pronunciation rules that lengthen or shorten the text: each cue and
// chapter starts where it is heard: where the same text, cut just before it and exported alone
// with the same voice, rate and rules, stops sounding, and the pause after that ends.
#include "support/AudioTools.h"
#include "support/Mp3Probe.h"
#include "support/ProgramRun.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

using namespace lumivox;

namespace {

constexpr int kRate = 22050;
constexpr double kToleranceMs = 300;

struct Voice {
    const char* description; // as --list-voices names it
    int rate;
};
struct Rules {
    const char* name;
    const char* text; // the rules file
};
// How a row is named in failures and test lists.
void PrintTo(const Voice& v, std::ostream* os) {
    *os << v.description << " at rate " << v.rate;
}
void PrintTo(const Rules& r, std::ostream* os) {
    *os << r.name << " rules";
}

const Rules kRuleSets[] = {
    {"none", "# no rules\n"},
    // A short word said as a long phrase: the spoken text grows by seconds.
    {"lengthening", "word\t\tUN\tthe general assembly of the united nations in new york\n"},
    // A long word said as a short one: the spoken text shrinks.
    {"shortening", "word\t\textraordinarily\tvery\n"},
};

// The text: paragraphs of sentences under two headings; the rules' words come early, so that
// what they change moves every later sentence.
const QList<QStringList> kParagraphs = {
    {"Chapter 1"},
    {"The UN ship came in at dawn.", "It was extraordinarily quiet on the pier.",
     "The UN flag hung still above the extraordinarily old harbour office."},
    {"Nobody spoke to the UN crew for an hour.", "The extraordinarily tired captain slept."},
    {"Chapter 2"},
    {"At noon the market opened.", "Everyone bought fish and bread."},
};

struct Sentence {
    QString text;
    qsizetype offset;
};

QString sourceText(QList<Sentence>* sentences) {
    QString text;
    for (const QStringList& paragraph : kParagraphs) {
        if (!text.isEmpty())
            text += "\n\n";
        for (qsizetype i = 0; i < paragraph.size(); ++i) {
            if (i > 0)
                text += ' ';
            sentences->append({paragraph[i], text.size()});
            text += paragraph[i];
        }
    }
    return text + '\n';
}

constexpr int kSilenceLevel = 256; // as the export counts silence

bool loud(qint16 sample) {
    return std::abs(int(sample)) > kSilenceLevel;
}

// Where the last sound of the audio ends: its length without the closing silence.
qsizetype soundEnd(const QList<qint16>& audio) {
    qsizetype end = audio.size();
    while (end > 0 && !loud(audio[end - 1]))
        --end;
    return end;
}

// Where a sentence is heard in the whole audio, in ms: the text before it ends sounding where
// it ends when exported alone (give or take the encoder's few ms); when a pause follows there
// (after a heading, a paragraph or a sentence spoken alone), the sentence starts as it ends.
double onsetMs(const QList<qint16>& whole, qsizetype before) {
    const qsizetype slack = kRate / 25, pause = kRate / 20; // 40 ms, 50 ms
    for (qsizetype from = std::max<qsizetype>(0, before - slack);
         from <= before + slack && from < whole.size(); ++from) {
        if (loud(whole[from]))
            continue;
        qsizetype end = from;
        while (end < whole.size() && !loud(whole[end]))
            ++end;
        if (end - from >= pause || from == 0)
            return test::SamplesMs(end, kRate);
        from = end;
    }
    return test::SamplesMs(before, kRate);
}

struct Cue {
    double ms;
    QString text;
};

QList<Cue> readSrt(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression cue(
        QStringLiteral(R"((\d\d):(\d\d):(\d\d),(\d\d\d) --> [^\n]*\n((?:[^\n]+\n?)+))"));
    QList<Cue> cues;
    for (auto it = cue.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        cues.append({m.captured(1).toInt() * 3600000.0 + m.captured(2).toInt() * 60000.0 +
                         m.captured(3).toInt() * 1000.0 + m.captured(4).toInt(),
                     m.captured(5).simplified()});
    }
    return cues;
}

int voiceIndex(const test::TestEnv& env, const QString& description) {
    const test::ProgramResult r = test::RunLumivox(env, {"--list-voices"});
    for (const QByteArray& line : r.out.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0 && QString::fromUtf8(line.mid(tab + 1)) == description)
            return line.left(tab).toInt();
    }
    return -1;
}

class ExportTiming : public ::testing::TestWithParam<std::tuple<Voice, Rules>> {};

} // namespace

TEST_P(ExportTiming, CuesAndChaptersStartWhereTheirWordsAreHeard) {
    const auto& [voice, rules] = GetParam();
    test::TestEnv env;
    const int index = voiceIndex(env, voice.description);
    if (index < 0 && QString(voice.description).startsWith("Festival"))
        GTEST_SKIP() << "Festival or its voice is not installed";
    ASSERT_GE(index, 0) << voice.description;
    const QString rulesFile = env.writeFile("rules.txt", rules.text);
    const QStringList speech = {"--export",
                                "--voice",
                                QString::number(index),
                                "--rate",
                                QString::number(voice.rate),
                                "--volume",
                                "100",
                                "--rules",
                                rulesFile};

    QList<Sentence> sentences;
    const QString text = sourceText(&sentences);
    const QString book = env.writeFile("in/book.txt", text.toUtf8());
    const QString out = env.makeFolder("out");
    // Every text that comes before a sentence, alone: one export of them all.
    QStringList prefixes;
    for (qsizetype i = 1; i < sentences.size(); ++i)
        prefixes << env.writeFile(QString("before/%1.txt").arg(i, 2, 10, QChar('0')),
                                  text.left(sentences[i].offset).toUtf8());
    const QString measured = env.makeFolder("measured");
    test::ProgramResult r =
        test::RunLumivox(env, speech + QStringList{book, "--out", out, "--subtitles", "srt"});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    r = test::RunLumivox(env, speech + prefixes + QStringList{"--out", measured});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    const QList<qint16> whole = test::DecodedAudio(out + "/book.mp3");
    ASSERT_FALSE(whole.isEmpty());
    QList<double> onsets = {onsetMs(whole, 0)};
    for (qsizetype i = 1; i < sentences.size(); ++i) {
        const QList<qint16> before =
            test::DecodedAudio(measured + QString("/%1.mp3").arg(i, 2, 10, QChar('0')));
        ASSERT_FALSE(before.isEmpty()) << i;
        onsets << onsetMs(whole, soundEnd(before));
    }

    // Every cue shows the source's own words of one sentence, in order, when it is heard.
    const QList<Cue> cues = readSrt(out + "/book.srt");
    ASSERT_FALSE(cues.isEmpty());
    qsizetype next = 0;
    for (const Cue& cue : cues) {
        while (next < sentences.size() && !cue.text.startsWith(sentences[next].text))
            ++next;
        ASSERT_LT(next, sentences.size())
            << "a cue that is no sentence: " << cue.text.toStdString();
        EXPECT_NEAR(cue.ms, onsets[next], kToleranceMs) << cue.text.toStdString();
        ++next;
    }
    EXPECT_GE(cues.size(), sentences.size() - 2); // a heading may share its cue

    // Two chapters, the second where its heading is heard.
    const QJsonArray chapters = test::ProbeMp3(out + "/book.mp3")["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[0].toObject()["start_time"].toString().toDouble(), 0);
    const qsizetype second = std::find_if(sentences.cbegin(), sentences.cend(),
                                          [](const Sentence& s) { return s.text == "Chapter 2"; }) -
                             sentences.cbegin();
    EXPECT_NEAR(chapters[1].toObject()["start_time"].toString().toDouble() * 1000, onsets[second],
                kToleranceMs);
}

INSTANTIATE_TEST_SUITE_P(
    VoicesRatesAndRules, ExportTiming,
    ::testing::Combine(::testing::Values(Voice{"eSpeak NG English (America)", -10},
                                         Voice{"eSpeak NG English (America)", 0},
                                         Voice{"eSpeak NG English (America)", 10},
                                         Voice{"Flite English (America) slt", 0},
                                         Voice{"Festival cmu_us_slt_arctic_hts (English (America))",
                                               0}),
                       ::testing::ValuesIn(kRuleSets)),
    [](const auto& info) {
        const Voice& v = std::get<0>(info.param);
        QString name = QString(v.description).section(' ', 0, 0) +
                       (v.rate < 0 ? QString("Minus%1").arg(-v.rate) : QString::number(v.rate)) +
                       '_' + std::get<1>(info.param).name;
        return name.remove(QRegularExpression("[^A-Za-z0-9_]")).toStdString();
    });
