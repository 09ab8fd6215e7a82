/*
 * These tests check PronunciationRules: building rules of two kinds, picking the rules for a
 * voice's languages with forLanguages, and rewriting a line with the resulting RuleSet. They cover
 * one-pass rewriting and the languages that limit a rule. They also cover the rules that
 * RuleProblem refuses and the tab-separated file that load reads and save writes. Finally, they
 * check the RewriteMap that leads positions in a rewritten line back to the original, and
 * NextLineEnd, which cuts very long lines before the rules run.
 */
#include "base/Failure.h"
#include "speech/PronunciationRules.h"
#include "speech/TextClauses.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace lumivox;
using namespace lumivox::speech;

namespace {
// A word rule matches its find text as a whole word, ignoring case ("dr." matches "Dr."). A
// pattern rule treats find as a regular expression whose groups can be used in say.
PronunciationRule word(const QString& find, const QString& say, const QString& language = {}) {
    return {PronunciationRule::Word, find, say, language};
}
PronunciationRule regex(const QString& find, const QString& say, const QString& language = {}) {
    return {PronunciationRule::Pattern, find, say, language};
}
} // namespace

TEST(PronunciationRules, RewriteLinesInOnePassWithWholeWordsAndGroups) {
    struct Case {
        QList<PronunciationRule> rules;
        QString line, expected;
    };
    // "Dr.Who" is left alone because a letter follows the match, so it is not a whole word.
    const Case cases[] = {
        {{word("Dr.", "Doctor")}, "Dr. Lee met dr. Dre.", "Doctor Lee met Doctor Dre."},
        {{word("Dr.", "Doctor")}, "Drive to Dr.Who", "Drive to Dr.Who"}, // not a whole word
        {{word("cat", "dog")}, "cat catalog Cat scat", "dog catalog dog scat"},
        {{regex("(\\d+)km", "\\1 kilometres")}, "It is 42km away", "It is 42 kilometres away"},
        // One pass: a replacement is not rewritten again; the first rule wins at one place.
        {{word("a", "b"), word("b", "c")}, "a b", "b c"},
        {{word("New York", "NYC"), word("New", "Old")}, "New York New", "NYC Old"},
        {{word("Grüße", "greetings")}, "Viele Grüße!", "Viele greetings!"},
        {{}, "unchanged", "unchanged"},
    };
    for (const Case& c : cases) {
        // Rules without a language apply to every list of languages.
        const RuleSet set = PronunciationRules(c.rules).forLanguages({"en-us", "en"});
        EXPECT_EQ(set.applyToLine(c.line), c.expected) << c.line.toStdString();
    }
}

TEST(PronunciationRules, ALanguageLimitsARuleToItsVoices) {
    const PronunciationRules rules(
        {word("Dr.", "Doctor", "en"), word("Dr.", "Doktor", "de"), word("ok", "okay", "en-gb")});
    EXPECT_EQ(rules.forLanguages({"en-us", "en"}).applyToLine(u"Dr. ok"), "Doctor ok");
    EXPECT_EQ(rules.forLanguages({"en-gb", "en"}).applyToLine(u"Dr. ok"), "Doctor okay");
    EXPECT_EQ(rules.forLanguages({"de"}).applyToLine(u"Dr. ok"), "Doktor ok");
    // A rule's language must appear in the list itself, so "en-gb" applies only when en-gb is
    // listed.
    EXPECT_EQ(rules.forLanguages({"eng"}).applyToLine(u"Dr. ok"), "Dr. ok"); // not "en"
    // Every rule here has a language and none is "fr", so the set is empty.
    EXPECT_TRUE(rules.forLanguages({"fr"}).empty());
}

TEST(PronunciationRules, BrokenRulesAreRefusedWithTheirReason) {
    EXPECT_EQ(RuleProblem(word("Dr.", "Doctor")), "");
    EXPECT_EQ(RuleProblem(regex("colou?r", "color")), "");
    EXPECT_TRUE(RuleProblem(regex("(unclosed", "x"))
                    .startsWith("The regular expression is not valid: missing closing parenthesis"))
        << RuleProblem(regex("(unclosed", "x")).toStdString();
    EXPECT_TRUE(RuleProblem(regex("x*", "y")).contains("matches empty text"));
    EXPECT_TRUE(RuleProblem(word("", "y")).contains("empty"));
    // A tab cannot appear in a field because the file separates its fields with tabs.
    EXPECT_TRUE(RuleProblem(word("a\tb", "y")).contains("tab"));
}

TEST(PronunciationRules, TheFileIsPlainTextThatRoundTripsAndSkipsBadLines) {
    test::TestEnv env;
    const PronunciationRules rules({word("Dr.", "Doctor"), regex("(\\d+)km", "\\1 km", "en")});
    const QString file = PronunciationRules::fileBeside(env.settingsFile());
    EXPECT_EQ(file, env.path("pronunciation-rules.txt"));
    rules.save(file);
    QStringList problems;
    const PronunciationRules back = PronunciationRules::load(file, &problems);
    EXPECT_TRUE(problems.isEmpty());
    ASSERT_EQ(back.rules().size(), 2);
    EXPECT_EQ(back.rules()[1].find, "(\\d+)km");
    EXPECT_EQ(back.rules()[1].language, "en");
    EXPECT_EQ(back.toText(), rules.toText());

    // A hand-edited file: comments, blank lines, Windows line ends, and three bad lines.
    env.writeFile("hand.txt", "# mine\r\n\r\nword\t\tetc.\tet cetera\r\n"
                              "regex\t\t(broken\tx\r\nphrase\t\ta\tb\r\nword\tDr.\tDoctor\r\n");
    problems.clear();
    const PronunciationRules hand = PronunciationRules::load(env.path("hand.txt"), &problems);
    ASSERT_EQ(hand.rules().size(), 1);
    // An empty list of languages still keeps rules that have no language.
    EXPECT_EQ(hand.forLanguages({}).applyToLine(u"and so on, etc."), "and so on, et cetera");
    ASSERT_EQ(problems.size(), 3);
    EXPECT_TRUE(problems[0].startsWith("line 4: The regular expression is not valid"));
    EXPECT_TRUE(problems[1].startsWith("line 5: the kind is"));
    EXPECT_TRUE(problems[2].startsWith("line 6: a rule has four fields"));

    // No file: no rules. A folder in its place is refused without reading it.
    EXPECT_TRUE(PronunciationRules::load(env.path("none.txt")).isEmpty());
    // A missing file gives no rules, whereas a folder at that path throws a Failure.
    EXPECT_THROW(PronunciationRules::load(env.makeFolder("folder")), Failure);

    // A file over the size limit is refused with the limit named, not as a lack of memory.
    const QString big = env.writeFile("big.txt", QByteArray(4 * 1024 * 1024 + 300 * 1024, 'a'));
    try {
        PronunciationRules::load(big);
        ADD_FAILURE() << "a 4.3 MB rules file was read";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.description(),
                  "larger than 4 MiB, the most a pronunciation rules file may hold");
    }
}

TEST(PronunciationRules, PositionsInTheRewrittenLineLeadBackToTheOriginal) {
    const RuleSet set = PronunciationRules({word("Dr.", "Doctor")}).forLanguages({});
    RewriteMap map;
    const QString line = "Ask Dr. Lee and Dr. Who.";
    const QString out = set.applyToLine(line, &map);
    ASSERT_EQ(out, "Ask Doctor Lee and Doctor Who.");
    struct Case {
        const char* inOut;
        const char* inLine;
    };
    for (const Case& c : {Case{"Ask", "Ask"}, Case{"Doctor Lee", "Dr. Lee"}, Case{"Lee", "Lee"},
                          Case{"and", "and"}, Case{"Doctor Who", "Dr. Who"}, Case{"Who", "Who"}}) {
        // Each word of the output leads back to the start of the word it came from in the input.
        EXPECT_EQ(map.originalPosition(out.indexOf(c.inOut)), line.indexOf(c.inLine)) << c.inOut;
    }
    // A position inside a replacement leads back to the start of the text that was replaced.
    EXPECT_EQ(map.originalPosition(out.indexOf("ctor Lee")), line.indexOf("Dr. Lee"));
    // The end of the output leads back to the end of the input.
    EXPECT_EQ(map.originalPosition(out.size()), line.size());
}

TEST(PronunciationRules, LinesAreCutForTheRulesOnlyWhereTheyAreVeryLong) {
    const QString text = "one line\nsecond line that is long";
    // The end falls just past the newline, since "one line\n" is 9 characters.
    EXPECT_EQ(NextLineEnd(text, 0, 100), 9);
    EXPECT_EQ(NextLineEnd(text, 9, 100), text.size());
    // With a limit of 15 from position 9, the cut falls after the last space within reach, after
    // "second line ", because "that" would run past the limit.
    EXPECT_EQ(NextLineEnd(text, 9, 15), 9 + QString("second line ").size());
    // With no space within 4 characters, the cut falls at the limit itself.
    EXPECT_EQ(NextLineEnd(u"abcdef", 0, 4), 4);
}
