#include "SplitStringByNumber.h"

#include "app/ErrorReport.h"
#include "app/Locations.h"
#include "util/Failure.h"

#include <cmath>

namespace lumivox::speech {

QStringList SplitStringByNumber(Interaction& ui, const QString& text, int size) {
    Procedure p(ui, locations::SplitStringByNumber);
    QStringList pieces;
    qsizetype count = 0;
    p.step(100, [&] {
        if (size <= 0)
            throw Failure(11, QStringLiteral("Division by zero"));
        // The default rounding mode sends an exact half to the even neighbour.
        count = qsizetype(std::nearbyint(double(text.size()) / size + 1.0));
    });
    qsizetype pos = 0;
    for (qsizetype i = 0; i < count; ++i) {
        p.step(102, [&] {
            pieces.append(text.mid(pos, size));
            pos = std::min(text.size(), pos + size);
        });
    }
    return pieces;
}

} // namespace lumivox::speech
