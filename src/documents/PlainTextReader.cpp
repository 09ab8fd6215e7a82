#include "DocumentError.h"
#include "Readers.h"

#include "base/Failure.h"
#include "base/FileSystem.h"

#include <limits>
#include <QRegularExpression>

namespace lumivox::documents {

namespace {

// "Chapter 12", "CHAPTER XII", "Part Two", "Book 3: The Return", "Prologue". The word after
// the number may only be followed by a separator and a short title, so a sentence that starts
// with "Chapter one was ..." is no heading.
const QRegularExpression& headingPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^(?:(?:chapter|part|book|volume|section)\s+(?:\d{1,4}|[ivxlcdm]{1,8}|)"
            R"((?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|)"
            R"(fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|)"
            R"(fifty|sixty|seventy|eighty|ninety|hundred)(?:[- ](?:one|two|three|four|five|)"
            R"(six|seven|eight|nine))?|first|second|third|fourth|fifth|sixth|seventh|eighth|)"
            R"(ninth|tenth|last)|prologue|epilogue|preface|introduction|foreword|afterword))"
            R"((?:\s*[.:\x{2014}\x{2013}-]\s*\S.{0,70}|\s*[.:])?$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The same headings in the other languages whose voices are common: German, French, Spanish,
// Italian, Portuguese, Dutch, Russian, Polish and Czech words followed by a number ("Kapitel 1",
// "Глава 12", "Rozdział IV") or after one ("1. Kapitel"), the front and back matter words
// alone, and Chinese and Japanese numbered headings ("第一章", "第12回", "第三話").
const QRegularExpression& otherLanguagesHeadingPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^(?:(?:(?:kapitel|teil|buch|abschnitt|chapitre|partie|livre|cap[ií]tulo|parte|)"
            R"(libro|capitolo|livro|hoofdstuk|deel|boek|глава|часть|книга|раздел|rozdzia[łl]|)"
            R"(cz[eę][sś][cć]|ksi[eę]ga|kapitola|[cč][aá]st|kniha)\s+(?:\d{1,4}|[ivxlcdm]{1,8})|)"
            R"(\d{1,4}\.\s*(?:kapitel|teil|buch|abschnitt|hoofdstuk|deel|kapitola|[cč][aá]st|)"
            R"(rozdzia[łl]|глава|часть)|prolog|epilog|vorwort|nachwort|einleitung|prologue|)"
            R"([eé]pilogue|pr[eé]face|avant-propos|pr[oó]logo|ep[ií]logo|prefacio|pref[aá]cio|)"
            R"(introducci[oó]n|introdu[cç][aã]o|prefazione|introduzione|proloog|epiloog|voorwoord|)"
            R"(inleiding|пролог|эпилог|предисловие|введение|przedmowa|wst[eę]p|p[rř]edmluva|[uú]vod)"
            R"())(?:\s*[.:\x{2014}\x{2013}-]\s*\S.{0,70}|\s*[.:])?$|)"
            R"(^(?:第[0-9０-９一二三四五六七八九十百千零〇两]{1,6}[章回节節卷部篇話话幕]|序章|終章|)"
            R"(终章|序言|前言|后记|後記|尾声|尾聲|プロローグ|エピローグ|あとがき|まえがき))"
            R"((?:[\s\x{3000}:：、.．\x{2014}\x{2013}-]+\S.{0,40})?$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool isHeading(QStringView line) {
    return headingPattern().match(line).hasMatch() ||
           otherLanguagesHeadingPattern().match(line).hasMatch();
}

} // namespace

QList<Chapter> PlainTextHeadings(const QString& text) {
    QList<Chapter> chapters;
    bool previousBlank = true;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        QStringView line = QStringView(text).mid(start, end - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        // A heading stands on its own line after a blank line (or at the start), and is short.
        if (previousBlank && !trimmed.isEmpty() && trimmed.size() <= 80 && isHeading(trimmed)) {
            const qsizetype offset = start + (trimmed.data() - line.data());
            chapters.append({trimmed.toString().simplified(), offset, 1});
        }
        previousBlank =
            trimmed.isEmpty() || (!chapters.isEmpty() && chapters.back().offset >= start);
        if (end >= text.size())
            break;
        start = end + 1;
    }
    return chapters;
}

Document ReadPlainText(const QString& path) {
    Document document;
    try {
        document.text = fs::TextReader::open(path)->read(std::numeric_limits<qsizetype>::max() / 4);
    } catch (const Failure& failure) {
        throw DocumentError(failure.description());
    }
    document.chapters = PlainTextHeadings(document.text);
    return document;
}

} // namespace lumivox::documents
