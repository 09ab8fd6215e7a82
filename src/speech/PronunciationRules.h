#pragma once

#include <memory>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Pronunciation rules: words or regular expressions the voice should say differently, each with
// an optional language so that it applies only to voices of that language. Applied to the text
// line by line before it is cut into clauses or chunks, in one pass: the rules do not rewrite
// each other's replacements, and where several rules match at one place the first one wins.
namespace lumivox::speech {

struct PronunciationRule {
    enum Kind { Word, Pattern };
    Kind kind = Word;
    QString find;        // a whole word (any case) or a regular expression
    QString replacement; // for a pattern, \1 .. \9 stand for its groups
    QString language;    // empty: every voice; "en" also covers "en-us", "en-gb" ...
};

// Why the rule cannot be used (an empty find, a broken or empty-matching regular expression,
// a tab or line break in a field); empty when it is fine.
QString RuleProblem(const PronunciationRule& rule);

// Where a rewritten line's pieces came from, to map positions in it back to the original.
struct Rewrite {
    qsizetype from = 0, length = 0;       // in the original line
    qsizetype newFrom = 0, newLength = 0; // in the rewritten line
};
// The one mapping from rewritten text back to the original, used by the reading's highlight
// and by the export's chapters and subtitles.
struct RewriteMap {
    QList<Rewrite> rewrites; // in order
    bool isEmpty() const { return rewrites.isEmpty(); }
    // The original position of a position in the rewritten text; inside a replacement, the
    // start of what it replaced.
    qsizetype originalPosition(qsizetype rewritten) const;
};

// The rules that apply to one voice, compiled.
class RuleSet {
public:
    bool empty() const { return rules_.isEmpty(); }
    // Rewrites one line (a line break inside it is treated as any other character).
    QString applyToLine(QStringView line, RewriteMap* map = nullptr) const;
    // Rewrites a whole text line by line, keeping its line breaks.
    QString applyToText(const QString& text) const;

private:
    friend class PronunciationRules;
    struct Compiled {
        QRegularExpression expression;
        QString replacement;
        bool pattern;
    };
    QList<Compiled> rules_;
};

class PronunciationRules {
public:
    PronunciationRules() = default;
    explicit PronunciationRules(QList<PronunciationRule> rules) : rules_(std::move(rules)) {}

    const QList<PronunciationRule>& rules() const { return rules_; }
    bool isEmpty() const { return rules_.isEmpty(); }

    // Reads the text form. Lines that cannot be used are left out, each with its reason and
    // line number in `problems` (when given).
    static PronunciationRules parse(const QString& text, QStringList* problems = nullptr);
    QString toText() const;

    // The rules for a voice speaking these languages (see EngineVoice::languages).
    RuleSet forLanguages(const QStringList& languages) const;

    // The file beside a settings file.
    static QString fileBeside(const QString& settingsFile);
    // Reads a rules file; a missing file gives no rules. Raises a Failure when it cannot be
    // read (not a regular file, too large, unreadable).
    static PronunciationRules load(const QString& path, QStringList* problems = nullptr);
    // Writes the rules to the file complete or not at all; raises a Failure.
    void save(const QString& path) const;

private:
    QList<PronunciationRule> rules_;
};

// The rules the program speaks with, for every reading, rendering and export of this process.
std::shared_ptr<const PronunciationRules> ActiveRules();
void SetActiveRules(PronunciationRules rules);
// The active rules for a catalogue voice (-1: the locale's); none when there is no such voice.
RuleSet RulesForVoice(int voiceIndex);

} // namespace lumivox::speech
