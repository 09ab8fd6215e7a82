#include "TextChunker.h"

#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/FileHelpers.h"
#include "base/FileSystem.h"
#include "base/Locations.h"
#include "base/PathHelpers.h"
#include "MarkFile.h"
#include "SourceText.h"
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

// Marks that end or split sentences, in every script: the engines pause at them.
bool isKeptPunctuation(char32_t c) {
    switch (c) {
    case U' ':
    case U'!':
    case U',':
    case U'.':
    case U';':
    case U'?':
    case U'\u037E': // Greek question mark
    case U'\u0589': // Armenian full stop
    case U'\u060C': // Arabic comma
    case U'\u061B': // Arabic semicolon
    case U'\u061F': // Arabic question mark
    case U'\u06D4': // Arabic full stop
    case U'\u0700': // Syriac end of paragraph
    case U'\u0701': // Syriac supralinear full stop
    case U'\u0702': // Syriac sublinear full stop
    case U'\u0964': // Devanagari danda
    case U'\u0965': // Devanagari double danda
    case U'\u0DF4': // Sinhala kunddaliya
    case U'\u0E2F': // Thai paiyannoi
    case U'\u0F0D': // Tibetan shad
    case U'\u0F0E': // Tibetan nyis shad
    case U'\u104A': // Myanmar little section
    case U'\u104B': // Myanmar section
    case U'\u1361': // Ethiopic wordspace
    case U'\u1362': // Ethiopic full stop
    case U'\u1363': // Ethiopic comma
    case U'\u1364': // Ethiopic semicolon
    case U'\u1367': // Ethiopic question mark
    case U'\u17D4': // Khmer khan
    case U'\u17D5': // Khmer bariyoosan
    case U'\u1802': // Mongolian comma
    case U'\u1803': // Mongolian full stop
    case U'\u3001': // ideographic comma
    case U'\u3002': // ideographic full stop
    case U'\uFF01': // fullwidth exclamation mark
    case U'\uFF0C': // fullwidth comma
    case U'\uFF0E': // fullwidth full stop
    case U'\uFF1B': // fullwidth semicolon
    case U'\uFF1F': // fullwidth question mark
    case U'\uFF61': // halfwidth ideographic full stop
    case U'\uFF64': // halfwidth ideographic comma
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
        if (!keep) {
            out.append(u' ');
        } else if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
    return out;
}

QString ChunkFileName(const QString& inputPath, int number) {
    return StripExtension(inputPath) + QStringLiteral("%1").arg(number, 3, 10, QChar(u'0')) +
           QStringLiteral(".txt");
}

namespace {
Failure cancelled() {
    return Failure(FailureKind::Cancelled, QStringLiteral("Cancelled"));
}
} // namespace

// Writes chunk files of cleaned text; every write is checked.
class ChunkCutter {
public:
    ChunkCutter(const QString& inputPath, ChunkLimits limits, const speech::RuleSet* rules)
        : inputPath_(inputPath), limits_(limits),
          characterLimit_(qint64(limits_.sizeLimitKB) * 1024), rules_(rules) {}

    // Opens the chunk file being written, when it is not open yet.
    void start() {
        if (!output_)
            output_ = fs::TextWriter::create(ChunkFileName(inputPath_, written_ + 1));
    }

    // One piece of a line; a line break goes before the first piece of every line but the
    // chunk's first, so that words of two lines stay two words. True when the piece ends the
    // chunk: its file is then closed, and the next piece starts the next one.
    bool add(const QString& piece, bool lineEnded) {
        start();
        // Pronunciation rules rewrite the text before it is cleaned; they never match across
        // the spaces a long line is cut at.
        speech::RewriteMap lineMap;
        const QString rewritten = rules_ ? rules_->applyToLine(piece, &lineMap) : piece;
        const QString line = CleanLineForSpeech(rewritten);
        if (startsLine_ && lines_ > 1) {
            pending_ += u'\n';
            ++changedAt_;
            ++originalAt_;
        }
        if (!lineMap.isEmpty())
            noteRewrites(piece, rewritten, lineMap);
        pending_ += line;
        changedAt_ += line.size();
        originalAt_ += line.size() + lineShift_;
        lineShift_ = 0;
        startsLine_ = lineEnded;
        total_ += line.size();
        if (lineEnded)
            ++lines_;
        if (!(lines_ < limits_.lineLimit && total_ < characterLimit_)) {
            close();
            lines_ = 1;
            total_ = 0;
            startsLine_ = true;
            return true;
        }
        if (pending_.size() >= kLinePiece)
            flush();
        return false;
    }
    // Closes the chunk being written (an empty one when none is open).
    void close() {
        start();
        flush();
        output_->close();
        output_.reset();
        ++written_;
        // Where the rules changed the chunk, so that the engine's marks in it are placed in the
        // source's words.
        if (!rewrites_.isEmpty()) {
            QString path = ChunkFileName(inputPath_, written_);
            path.chop(4); // ".txt"
            WriteRewriteFile(path + QStringLiteral(".map"), rewrites_);
        }
        rewrites_ = {};
        changedAt_ = originalAt_ = 0;
    }
    int chunks() const { return written_; }
    qint64 characters() const { return characters_; }

private:
    // The line's replacements in chunk offsets of the cleaned text with and without the rules.
    // Cleaning keeps a character's length but for a few (lowercasing may make one several),
    // so each piece of the line is measured cleaned.
    void noteRewrites(const QString& piece, const QString& rewritten,
                      const speech::RewriteMap& map) {
        const auto cleaned = [](QStringView text) {
            return CleanLineForSpeech(text.toString()).size();
        };
        qsizetype original = originalAt_, changed = changedAt_, at = 0;
        for (const speech::Rewrite& r : map.rewrites) {
            const qsizetype gap = cleaned(QStringView(piece).mid(at, r.from - at));
            original += gap;
            changed += gap;
            const qsizetype length = cleaned(QStringView(piece).mid(r.from, r.length));
            const qsizetype newLength = cleaned(QStringView(rewritten).mid(r.newFrom, r.newLength));
            rewrites_.rewrites.append({original, length, changed, newLength});
            original += length;
            changed += newLength;
            lineShift_ += length - newLength;
            at = r.from + r.length;
        }
    }
    // Lines are written in blocks: one system call per line is slow for short lines.
    void flush() {
        if (pending_.isEmpty())
            return;
        requireObject(output_).write(pending_);
        characters_ += pending_.size();
        pending_.clear();
    }
    QString pending_;
    QString inputPath_;
    ChunkLimits limits_;
    qint64 characterLimit_;
    const speech::RuleSet* rules_;
    std::unique_ptr<fs::TextWriter> output_;
    int written_ = 0;
    int lines_ = 1;
    qint64 total_ = 0;
    qint64 characters_ = 0;
    bool startsLine_ = true;
    speech::RewriteMap rewrites_; // of the open chunk
    qsizetype changedAt_ = 0;     // the open chunk's length as written
    qsizetype originalAt_ = 0;    // and as it would be without the rules
    qsizetype lineShift_ = 0;     // what the rules took from (or added to) the line
};

ChunkStream::ChunkStream(std::unique_ptr<SourceText> input, const QString& chunkPath,
                         ChunkLimits limits, const speech::RuleSet* rules)
    : input_(std::move(input)), rules_(rules ? std::make_unique<speech::RuleSet>(*rules) : nullptr),
      cutter_(std::make_unique<ChunkCutter>(chunkPath, limits, rules_.get())) {}

ChunkStream::~ChunkStream() = default;

bool ChunkStream::cutNext(const std::function<bool()>& keepGoing) {
    if (ended_)
        return false;
    cutter_->start();
    QString piece;
    bool lineEnded = false;
    while (input_->next(piece, lineEnded, kLinePiece)) {
        if (keepGoing && !keepGoing())
            throw cancelled();
        if (cutter_->add(piece, lineEnded))
            return true;
    }
    // The text's last chunk (empty when the text ended with a chunk).
    cutter_->close();
    ended_ = true;
    input_.reset();
    return true;
}

int ChunkStream::chunks() const {
    return cutter_->chunks();
}

qint64 ChunkStream::characters() const {
    return cutter_->characters();
}

qint64 ChunkStream::bytesRead() const {
    return input_ ? input_->bytesRead() : 0;
}

int CutTextFile(const QString& inputPath, int rate, const std::function<bool()>& keepGoing,
                const speech::RuleSet* rules) {
    ChunkStream stream(SourceText::open(inputPath, keepGoing), inputPath, ChunkLimitsForRate(rate),
                       rules);
    while (stream.cutNext(keepGoing)) {
    }
    fs::deleteFile(inputPath, true);
    return stream.chunks();
}

int CutTextFileFSO(Interaction& ui, const QString& inputPath, int rate,
                   const speech::RuleSet* rules) {
    Procedure p(ui, locations::CutTextFileFSO);
    std::unique_ptr<SourceText> input;
    p.step(120, [&] { input = SourceText::open(inputPath); });
    ChunkCutter cutter(inputPath, ChunkLimitsForRate(rate), rules);
    p.step(128, [&] { cutter.start(); });
    // Without an input there is nothing to read: the one (empty) chunk stands. A write that
    // fails ends the cutting: one report, not one per line.
    p.step(140, [&] {
        QString piece;
        bool lineEnded = false;
        while (input && input->next(piece, lineEnded, kLinePiece))
            cutter.add(piece, lineEnded);
    });
    p.step(166, [&] { cutter.close(); });
    input.reset();
    p.step(176, [&] { DeleteFileSafe(inputPath); });
    return cutter.chunks();
}

} // namespace lumivox
