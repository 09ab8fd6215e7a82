/*
 * Reads, checks, stores and applies pronunciation rules. Text from load or parse becomes a list of
 * PronunciationRule values, each checked by RuleProblem, and toText and save write that list back
 * in the same form. forLanguages compiles the rules that suit a voice into a RuleSet, whose
 * applyToLine rewrites a line in one left-to-right pass and can record a RewriteMap so that
 * originalPosition leads rewritten positions back to the source. The process-wide rules are a
 * shared pointer to a const list, swapped under a mutex, so a reader holding an earlier pointer
 * keeps a whole, unchanging set while SetActiveRules installs a new one.
 */
#include "PronunciationRules.h"

#include "base/CommitFile.h"
#include "base/Failure.h"
#include "Synthesizer.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace lumivox::speech {

namespace {

// A rules file is a short list typed by hand; anything larger is not one.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

const QString kHeader = QStringLiteral(
    "# Pronunciation rules, one per line: four fields separated by tabs.\n"
    "#   kind      \"word\" (a whole word, any case) or \"regex\" (a regular expression)\n"
    "#   language  empty for every voice, or a language such as \"en\" or \"de-de\"\n"
    "#   find      the word or the expression\n"
    "#   replace   what the voice says instead (in a regex, \\1 is the first group)\n"
    "# Lines starting with # are comments.\n");

// A word rule's text is escaped, so marks such as "." in it are matched literally.
QRegularExpression compile(const PronunciationRule& rule) {
    if (rule.kind == PronunciationRule::Word) {
        // Whole word: no letter, digit or underscore right before or after it. A word may
        // itself end in a mark ("Dr."), which \b would not handle.
        return QRegularExpression(QStringLiteral("(?<![\\w])") +
                                      QRegularExpression::escape(rule.find) +
                                      QStringLiteral("(?![\\w])"),
                                  QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::UseUnicodePropertiesOption);
    }
    // A pattern is used as written, so unlike a word rule it is case-sensitive unless it carries
    // its own option such as (?i).
    return QRegularExpression(rule.find, QRegularExpression::UseUnicodePropertiesOption);
}

// Any of these characters would break the tab-separated, one-rule-per-line form that toText writes
// and parse reads.
bool hasSeparator(const QString& field) {
    return field.contains(u'\t') || field.contains(u'\n') || field.contains(u'\r');
}

// "en" covers "en", "en-us"; "en-us" covers only "en-us".
bool languageCovers(const QString& rule, const QString& voice) {
    // Example: rule "en" covers voice "en-us" because the character at index 2 is '-', but not
    // "eng". The comparison is case-sensitive; parse lowercases the rule's side. at() is reached
    // only when voice is longer than rule, because startsWith holds and the two are not equal.
    return voice == rule || (voice.startsWith(rule) && voice.at(rule.size()) == u'-');
}

// A pattern's replacement with \1 .. \9 standing for the match's groups.
QString withGroups(const QString& replacement, const QRegularExpressionMatch& m) {
    // Only one digit is read after the backslash, so "\12" gives group 1 followed by "2". "\0" and
    // any other backslash are kept as they are. Example: "\2 \1" with groups "a" and "b" gives "b
    // a".
    QString out;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        if (c == u'\\' && i + 1 < replacement.size() && replacement[i + 1] >= u'1' &&
            replacement[i + 1] <= u'9') {
            out += m.captured(replacement[++i].unicode() - u'0');
            continue;
        }
        out += c;
    }
    return out;
}

// Function-local statics are built on first use. The rules start as an empty list, so ActiveRules
// gives a usable pointer even before any SetActiveRules.
std::mutex& activeMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const PronunciationRules>& activeRules() {
    static std::shared_ptr<const PronunciationRules> rules =
        std::make_shared<const PronunciationRules>();
    return rules;
}

} // namespace

// The checks run in order, so the first problem found is the one reported.
QString RuleProblem(const PronunciationRule& rule) {
    if (rule.find.isEmpty())
        return QStringLiteral("The text to find is empty.");
    for (const QString* field : {&rule.find, &rule.replacement, &rule.language}) {
        if (hasSeparator(*field))
            return QStringLiteral("A rule cannot hold a tab or a line break.");
    }
    const QRegularExpression expression = compile(rule);
    if (!expression.isValid())
        return QStringLiteral("The regular expression is not valid: %1 (at character %2).")
            .arg(expression.errorString(), QString::number(expression.patternErrorOffset() + 1));
    // Only empty text is tried here. A pattern that matches empty text only at some places inside
    // a line is not refused, but applyToLine skips zero-length matches.
    if (expression.match(QString()).hasMatch())
        return QStringLiteral("The regular expression matches empty text, so it would "
                              "insert its replacement everywhere.");
    return QString();
}

// upper_bound needs rewrites sorted by newFrom, which holds because applyToLine appends them left
// to right. Example: "Dr. Smith" with "Dr." → "Doctor" gives {0,3,0,6}. Rewritten 2 lies inside
// "Doctor" and gives 0. Rewritten 7 ("S") gives 7 + 3 − 6 = 4, the "S" in the original.
qsizetype RewriteMap::originalPosition(qsizetype rewritten) const {
    // The last rewrite that starts at or before the position: inside it, or the shift after it.
    const auto after =
        std::upper_bound(rewrites.cbegin(), rewrites.cend(), rewritten,
                         [](qsizetype position, const Rewrite& r) { return position < r.newFrom; });
    if (after == rewrites.cbegin())
        return rewritten;
    const Rewrite& r = *(after - 1);
    if (rewritten < r.newFrom + r.newLength)
        return r.from;
    return rewritten + (r.from + r.length) - (r.newFrom + r.newLength);
}

// Matching always runs on the original line, so a word rule's look-behind sees the real character
// before pos even right after a replacement. Replaced text is never searched again.
QString RuleSet::applyToLine(QStringView line, RewriteMap* map) const {
    if (rules_.isEmpty())
        return line.toString();
    // The next match of every rule at or after `pos`; refreshed only when passed.
    QList<QRegularExpressionMatch> next(rules_.size());
    QList<bool> stale(rules_.size(), true);
    QString out;
    out.reserve(line.size());
    qsizetype pos = 0;
    for (;;) {
        int best = -1;
        for (int i = 0; i < rules_.size(); ++i) {
            // A cached match is searched again only when the last replacement has passed its
            // start. A rule with no match stays without one, since a later search cannot find one
            // either.
            if (stale[i] || (next[i].hasMatch() && next[i].capturedStart() < pos)) {
                next[i] = rules_[i].expression.match(line, pos);
                stale[i] = false;
            }
            // Empty matches do nothing (a broken rule never gets this far).
            if (next[i].hasMatch() && next[i].capturedLength() > 0 &&
                (best < 0 || next[i].capturedStart() < next[best].capturedStart()))
                best = i;
        }
        if (best < 0)
            break;
        const QRegularExpressionMatch& m = next[best];
        out += line.mid(pos, m.capturedStart() - pos);
        const QString replacement = rules_[best].pattern ? withGroups(rules_[best].replacement, m)
                                                         : rules_[best].replacement;
        if (map)
            map->rewrites.append(
                {m.capturedStart(), m.capturedLength(), out.size(), replacement.size()});
        out += replacement;
        pos = m.capturedEnd();
    }
    out += line.mid(pos);
    return out;
}

// Each piece keeps its '\n'. The last piece has no break when the text does not end with one, and
// an empty text gives an empty result.
QString RuleSet::applyToText(const QString& text) const {
    if (rules_.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype end = text.indexOf(u'\n', pos);
        end = end < 0 ? text.size() : end + 1;
        out += applyToLine(QStringView(text).mid(pos, end - pos));
        pos = end;
    }
    return out;
}

// Lines are numbered from 1 for the problems list. A '\r' before the break is dropped, so CRLF
// files read the same. Only a '#' in the first column makes a comment. Duplicates are kept, and
// their order decides ties in applyToLine.
PronunciationRules PronunciationRules::parse(const QString& text, QStringList* problems) {
    QList<PronunciationRule> rules;
    const QStringList lines = text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        const auto complain = [&](const QString& why) {
            if (problems)
                problems->append(QStringLiteral("line %1: %2").arg(n + 1).arg(why));
        };
        // A tab inside the replacement gives five fields, so the line is refused rather than cut.
        if (fields.size() != 4) {
            complain(QStringLiteral("a rule has four fields separated by tabs."));
            continue;
        }
        PronunciationRule rule;
        // Kind and language are trimmed and lowercased ("Word " is accepted). Find and replacement
        // are kept exactly, spaces included.
        const QString kind = fields[0].trimmed().toLower();
        if (kind == QLatin1String("word"))
            rule.kind = PronunciationRule::Word;
        else if (kind == QLatin1String("regex"))
            rule.kind = PronunciationRule::Pattern;
        else {
            complain(QStringLiteral("the kind is \"word\" or \"regex\", not \"%1\".").arg(kind));
            continue;
        }
        rule.language = fields[1].trimmed().toLower();
        rule.find = fields[2];
        rule.replacement = fields[3];
        if (const QString why = RuleProblem(rule); !why.isEmpty()) {
            complain(why);
            continue;
        }
        rules.append(rule);
    }
    return PronunciationRules(rules);
}

// For rules that pass RuleProblem, parsing this text gives the same rules back: the header lines
// are all comments, and no field can hold a tab or a line break.
QString PronunciationRules::toText() const {
    QString text = kHeader;
    for (const PronunciationRule& r : rules_) {
        text +=
            (r.kind == PronunciationRule::Word ? QStringLiteral("word") : QStringLiteral("regex")) +
            u'\t' + r.language + u'\t' + r.find + u'\t' + r.replacement + u'\n';
    }
    return text;
}

// A rule without a language is always kept. With an empty language list, only those rules are
// kept.
RuleSet PronunciationRules::forLanguages(const QStringList& languages) const {
    RuleSet set;
    for (const PronunciationRule& r : rules_) {
        if (!r.language.isEmpty() &&
            std::none_of(languages.begin(), languages.end(),
                         [&](const QString& l) { return languageCovers(r.language, l); }))
            continue;
        const QRegularExpression expression = compile(r);
        if (!expression.isValid())
            continue; // refused when the rule was made; never raised while speaking
        set.rules_.append({expression, r.replacement, r.kind == PronunciationRule::Pattern});
    }
    return set;
}

QString PronunciationRules::fileBeside(const QString& settingsFile) {
    // absolutePath resolves a relative settings path against the current folder.
    return QFileInfo(settingsFile).absolutePath() + QStringLiteral("/pronunciation-rules.txt");
}

// The checks run from cheapest to costliest: existence, file type, size, then opening the file.
PronunciationRules PronunciationRules::load(const QString& path, QStringList* problems) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // Only a regular file: a pipe or device could block the read.
    if (!info.isFile())
        throw Failure(FailureKind::Other, QStringLiteral("Path/File access error"));
    if (info.size() > kMaxFileBytes)
        throw Failure(FailureKind::TooLarge, QStringLiteral("larger than %1 MiB, the most a pronunciation rules "
                                        "file may hold")
                             .arg(kMaxFileBytes / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failures::permissionDenied();
    // The read is capped again in case the file grew after the size check. Invalid UTF-8 bytes
    // become replacement characters rather than a failure.
    const QByteArray bytes = file.read(kMaxFileBytes);
    return parse(QString::fromUtf8(bytes), problems);
}

void PronunciationRules::save(const QString& path) const {
    // Writing happens before commit(). A throw from write leaves commit() unreached.
    CommitFile file(path);
    file.write(toText().toUtf8());
    file.commit();
}

std::shared_ptr<const PronunciationRules> ActiveRules() {
    // The pointer is copied under the lock, and that copy keeps the set alive after a later
    // SetActiveRules.
    std::lock_guard lock(activeMutex());
    return activeRules();
}

void SetActiveRules(PronunciationRules rules) {
    // The new set is built outside the lock, so the lock is held only for the swap.
    auto shared = std::make_shared<const PronunciationRules>(std::move(rules));
    std::lock_guard lock(activeMutex());
    activeRules() = std::move(shared);
}

RuleSet RulesForVoice(int voiceIndex) {
    try {
        return ActiveRules()->forLanguages(ResolveVoice(voiceIndex).languages);
    } catch (const Failure&) {
        // A voice that cannot be resolved gets no rules, so its text is spoken unchanged.
        return {}; // the voice's failure is reported where it speaks
    }
}

} // namespace lumivox::speech
