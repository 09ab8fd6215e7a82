#pragma once

#include <QString>
#include <QStringList>

namespace lumivox {
class Interaction;
}

namespace lumivox::speech {

// The longest text handed to a voice in one call while reading aloud.
inline constexpr int PieceSize = 100000;

// Cuts the text into round(length / size + 1) pieces (halves to even) of `size` characters,
// the last ones shorter or empty; cuts fall at exact multiples of size. Failures are shown by
// the error report.
QStringList SplitStringByNumber(Interaction& ui, const QString& text, int size);

// The same cut as places in a text of `length` characters, so that a long text can be queued
// piece by piece without copying it.
struct PieceRange {
    qsizetype from = 0;
    qsizetype length = 0;
};
QList<PieceRange> SplitStringByNumberRanges(Interaction& ui, qsizetype length, int size);

} // namespace lumivox::speech
