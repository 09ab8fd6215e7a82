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

} // namespace

QList<Chapter> PlainTextHeadings(const QString& text) {
    QList<Chapter> chapters;
    const QRegularExpression& pattern = headingPattern();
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
        if (previousBlank && !trimmed.isEmpty() && trimmed.size() <= 80 &&
            pattern.match(trimmed).hasMatch()) {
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
