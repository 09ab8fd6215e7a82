/*
 * Works out where a text is cut into pieces of a fixed size, inside Procedure steps 100 and 102.
 * SplitStringByNumber turns those ranges into copied substrings.
 */
#include "SplitStringByNumber.h"

#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/Locations.h"

#include <cmath>

namespace lumivox::speech {

QList<PieceRange> SplitStringByNumberRanges(Interaction& ui, qsizetype length, int size) {
    Procedure p(ui, locations::SplitStringByNumber);
    QList<PieceRange> pieces;
    qsizetype count = 0;
    p.step(100, [&] {
        if (size <= 0)
            throw Failure(FailureKind::InvalidCall, QStringLiteral("Division by zero"));
        // The default rounding mode sends an exact half to the even neighbour.
        count = qsizetype(std::nearbyint(double(length) / size + 1.0));
    });
    qsizetype pos = 0;
    for (qsizetype i = 0; i < count; ++i) {
        p.step(102, [&] {
            // Once pos reaches length, take is 0, so any extra pieces are empty and placed at the
            // end.
            const qsizetype take = std::min<qsizetype>(size, length - pos);
            pieces.append({pos, take});
            pos += take;
        });
    }
    return pieces;
}

QStringList SplitStringByNumber(Interaction& ui, const QString& text, int size) {
    QStringList pieces;
    for (const PieceRange& r : SplitStringByNumberRanges(ui, text.size(), size))
        pieces.append(text.mid(r.from, r.length));
    return pieces;
}

} // namespace lumivox::speech
