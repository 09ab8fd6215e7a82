#include "TextChunker.h"

#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/FileSystem.h"
#include "base/Locations.h"
#include "base/PathHelpers.h"
#include "speech/PronunciationRules.h"

#include <memory>
#include <QChar>

namespace lumivox {

ChunkLimits ChunkLimitsForRate(int rate) {
    if (rate < 0)
        return {1300 + 125 * rate, 500 + 45 * rate};
    return {1300, 500};
}

namespace {

bool isWordCharacter(char32_t c) {
    return QChar::isLetter(c) || QChar::isNumber(c) || QChar::isMark(c);
}

bool isKeptPunctuation(char32_t c) {
    switch (c) {
    case U' ':
    case U'!':
    case U',':
    case U'.':
    case U';':
    case U'?':
        return true;
    default:
        return false;
    }
}

bool isApostrophe(char32_t c) {
    return c == U'\'' || c == U'\u2019';
}

} // namespace

QString CleanLineForSpeech(const QString& line) {
    QString text = line;
    text.replace(QStringLiteral("&#xa0;"), QStringLiteral(" "));
    const QList<uint> codes = text.toLower().toUcs4();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        bool keep = isWordCharacter(c) || isKeptPunctuation(c);
        if (!keep && isApostrophe(c))
            keep = i > 0 && i + 1 < codes.size() && QChar::isLetter(char32_t(codes[i - 1])) &&
                   QChar::isLetter(char32_t(codes[i + 1]));
        if (keep)
            out.append(QString::fromUcs4(&c, 1));
        else
            out.append(u' ');
    }
    return out;
}

QString ChunkFileName(const QString& inputPath, int number) {
    return StripExtension(inputPath) + QStringLiteral("%1").arg(number, 3, 10, QChar(u'0')) +
           QStringLiteral(".txt");
}

int CutTextFileFSO(Interaction& ui, const QString& inputPath, int rate,
                   const speech::RuleSet* rules) {
    Procedure p(ui, locations::CutTextFileFSO);
    ChunkLimits limits{};
    p.step(100, [&] { limits = ChunkLimitsForRate(rate); });
    const qint64 characterLimit = qint64(limits.sizeLimitKB) * 1024;

    std::unique_ptr<fs::TextReader> input;
    p.step(120, [&] { input = fs::TextReader::open(inputPath); });

    int chunk = 1;
    int lines = 1;
    qint64 total = 0;
    std::unique_ptr<fs::TextWriter> output;
    p.step(128, [&] { output = fs::TextWriter::create(ChunkFileName(inputPath, chunk)); });

    // Without an input there is nothing to read: the one (empty) chunk stands.
    while (input) {
        bool more = false;
        if (!p.step(136, [&] { more = !input->atEndOfStream(); }) || !more)
            break;
        QString line;
        p.step(138, [&] {
            line = input->readLine();
            if (rules)
                line = rules->applyToLine(line);
            line = CleanLineForSpeech(line);
        });
        p.step(140, [&] {
            // A line break between lines, so that the last word of one line and the first
            // word of the next stay two words.
            requireObject(output).write(lines > 1 ? QStringLiteral("\n") + line : line);
        });
        total += line.size();
        ++lines;
        if (!(lines < limits.lineLimit && total < characterLimit)) {
            ++chunk;
            p.step(150, [&] { requireObject(output).close(); });
            p.step(154, [&] { output = fs::TextWriter::create(ChunkFileName(inputPath, chunk)); });
            lines = 1;
            total = 0;
        }
    }
    p.step(166, [&] { requireObject(output).close(); });
    p.step(172, [&] {
        if (input)
            input->close();
    });
    p.step(176, [&] { DeleteFileSafe(inputPath); });
    return chunk;
}

} // namespace lumivox
