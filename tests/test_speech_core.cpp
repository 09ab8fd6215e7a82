/*
 * These tests check the speech core with only the built-in voices. They cover how
 * SplitStringByNumber cuts long text into pieces and how NextClauseEnd cuts text into clauses.
 * They also check the order of VoiceCatalogue under different LANG values, and that Synthesize
 * gives distinct audio for eSpeak NG and Flite voices and reports a failing engine. render
 * collects every sample of a text into one vector, and LangScope sets LANG for one scope and then
 * restores it.
 */
#include "base/Failure.h"
#include "speech/SplitStringByNumber.h"
#include "speech/Synthesizer.h"
#include "speech/TextClauses.h"
#include "support/FailingEngine.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace lumivox;
using namespace lumivox::speech;

namespace {

// The callback always returns true and appends each chunk to out.
std::vector<int16_t> render(const QString& text, const SpeechParams& params) {
    std::vector<int16_t> out;
    Synthesize(text, params, [&](const int16_t* s, size_t n) {
        out.insert(out.end(), s, s + n);
        return true;
    });
    return out;
}

struct LangScope {
    QByteArray old = qgetenv("LANG");
    explicit LangScope(const char* lang) { qputenv("LANG", lang); }
    ~LangScope() { qputenv("LANG", old); }
};

} // namespace

TEST(SplitStringByNumber, CountsAndPiecesFollowTheTable) {
    struct Row {
        int length;
        QList<int> pieces;
    };
    // The table fixes the exact cuts, trailing empty pieces included; for example, 100001 gives a
    // full piece of 100000 and then 1.
    const Row rows[] = {
        {0, {0}},
        {1, {1}},
        {49999, {49999}},
        {50000, {50000, 0}},
        {50001, {50001, 0}},
        {100000, {100000, 0}},
        {100001, {100000, 1}},
        {149999, {100000, 49999}},
        {150000, {100000, 50000}},
        {150001, {100000, 50001, 0}},
        {200000, {100000, 100000, 0}},
        {250000, {100000, 100000, 50000, 0}},
    };
    test::ScriptedInteraction ui;
    for (const Row& row : rows) {
        QString text(row.length, u'a');
        for (int i = 0; i < row.length; i += 7)
            text[i] = QChar(u'0' + i % 10); // cuts must fall at exact multiples of the size
        const QStringList pieces = SplitStringByNumber(ui, text, PieceSize);
        QList<int> sizes;
        for (const QString& p : pieces)
            sizes << int(p.size());
        EXPECT_EQ(sizes, row.pieces) << row.length;
        EXPECT_EQ(pieces.join(QString()), text) << row.length;
    }
    // No message is shown for any of these lengths.
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST(TextClauses, CutsAfterMarksAndLineBreaksAndLimitsTheLength) {
    const QString text = "One, two. Three!\nFour 3.5 five";
    QStringList clauses;
    for (qsizetype pos = 0; pos < text.size();) {
        const qsizetype end = NextClauseEnd(text, pos, 400);
        clauses << text.mid(pos, end - pos);
        pos = end;
    }
    // Cuts fall after a comma, full stop, exclamation mark or line break, together with the space
    // that follows. The full stop in 3.5 has no space after it and is not a cut.
    EXPECT_EQ(clauses, (QStringList{"One, ", "two. ", "Three!\n", "Four 3.5 five"}));
    const QString words = QString("word ").repeated(100);
    EXPECT_EQ(NextClauseEnd(words, 0, 12), 10); // at the last space within the limit
    // Text without spaces is cut at the limit itself.
    EXPECT_EQ(NextClauseEnd(QString(50, u'x'), 0, 12), 12);
}

TEST(VoiceCatalogue, LocaleVoiceComesFirstThenTheEnginesOrder) {
    QList<VoiceInfo> english;
    {
        LangScope lang("C.UTF-8");
        english = VoiceCatalogue();
        // Under C.UTF-8 the first voice is British English.
        EXPECT_EQ(english.first().description, "eSpeak NG English (Great Britain)");
    }
    struct Case {
        const char* lang;
        const char* first;
    };
    // An unknown locale also falls back to British English.
    for (const Case& c : {Case{"de_DE.UTF-8", "eSpeak NG German"},
                          Case{"en_US.UTF-8", "eSpeak NG English (America)"},
                          Case{"pt_BR", "eSpeak NG Portuguese (Brazil)"},
                          Case{"xx_YY.UTF-8", "eSpeak NG English (Great Britain)"}}) {
        LangScope lang(c.lang);
        const QList<VoiceInfo> voices = VoiceCatalogue();
        EXPECT_EQ(voices.first().description, c.first) << c.lang;
        ASSERT_EQ(voices.size(), english.size());
        // The others keep the engines' order: the same list with the first voice moved.
        EXPECT_EQ(VoiceCatalogue().first().id, voices.first().id); // the same at every call
        // The others keep the engines' order: both lists agree once the two first voices
        // are set aside.
        auto key = [](const VoiceInfo& v) { return v.engine.toUtf8() + '/' + v.id; };
        const QList<QByteArray> firsts{key(english.first()), key(voices.first())};
        QList<QByteArray> rest, engineOrder;
        for (const VoiceInfo& v : voices)
            if (!firsts.contains(key(v)))
                rest << key(v);
        for (const VoiceInfo& v : english)
            if (!firsts.contains(key(v)))
                engineOrder << key(v);
        EXPECT_EQ(rest, engineOrder) << c.lang;
    }
    // eSpeak NG first, then Flite, then Festival, then the voices the user installed.
    const QStringList engines{"espeak-ng", "flite", "festival", "piper", "command"};
    qsizetype firstFlite = -1;
    for (qsizetype i = 0; i < english.size(); ++i) {
        if (english[i].engine == "flite" && firstFlite < 0)
            firstFlite = i;
        ASSERT_TRUE(engines.contains(english[i].engine)) << english[i].engine.toStdString();
        // Starting at i > 1 skips the first voice, which the locale may have moved ahead of the
        // engines' order.
        if (i > 1) {
            EXPECT_GE(engines.indexOf(english[i].engine), engines.indexOf(english[i - 1].engine))
                << english[i].description.toStdString();
        }
    }
    // More than 100 eSpeak NG voices come before the first Flite voice.
    ASSERT_GT(firstFlite, 100);
    EXPECT_EQ(english[firstFlite].description, "Flite English (America) slt");
}

TEST(Synthesizer, FliteVoicesSpeakAt22050AndDifferFromEspeak) {
    const QList<VoiceInfo> voices = VoiceCatalogue();
    int flite = -1;
    // flite is the first Flite voice in the list, and the test also renders the voice after it.
    for (int i = 0; i < voices.size(); ++i)
        if (voices[i].engine == "flite" && flite < 0)
            flite = i;
    ASSERT_GE(flite, 0);
    const QString text = "The quick brown fox jumps over the lazy dog.";
    const auto a = render(text, {0, 100, 0});
    const auto b = render(text, {flite, 100, 0});
    const auto c = render(text, {flite + 1, 100, 0});
    // About three seconds of speech each, at 22050 samples a second.
    for (const auto* s : {&a, &b, &c}) {
        EXPECT_GT(s->size(), 22050u * 3 / 2);
        EXPECT_LT(s->size(), 22050u * 6);
    }
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    // Rate reaches Flite too.
    EXPECT_LT(render(text, {flite, 100, 10}).size() * 2, render(text, {flite, 100, -10}).size());
}

TEST(Synthesizer, TwoEspeakVoicesGiveDifferentAudio) {
    const QString text = "Hello, this is a voice.";
    EXPECT_NE(render(text, {0, 100, 0}), render(text, {1, 100, 0}));
}

TEST(Synthesizer, AFailingEngineRaisesClassNotRegistered) {
    // While this object exists, a voice described as "Broken Voice" is listed last.
    test::FailingEngineInstalled broken;
    const QList<VoiceInfo> voices = VoiceCatalogue();
    ASSERT_EQ(voices.last().description, "Broken Voice");
    try {
        render("x", {int(voices.size() - 1), 100, 0});
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.description(), "Class not registered");
        // The message for "Class not registered" adds advice after two carriage returns, while
        // "File not found" gives empty text.
        EXPECT_EQ(RenderFailureMessage(f.description()),
                  "Class not registered\r\rPlease try selecting another voice from the dropdown.");
    }
    EXPECT_EQ(RenderFailureMessage("File not found"), QString());
}
