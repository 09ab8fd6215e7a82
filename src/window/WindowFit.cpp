/*
 * Clamps a natural client size to the area left after the frame, centres the framed window in the
 * area and returns the client rectangle inside that frame.
 */
#include "WindowFit.h"

#include <algorithm>

namespace lumivox {

QRect FittedGeometry(const QSize& natural, const QRect& available, const QMargins& frame) {
    // Width and height stay at least 1, even when the frame is larger than the area.
    const QSize room(std::max(1, available.width() - frame.left() - frame.right()),
                     std::max(1, available.height() - frame.top() - frame.bottom()));
    const QSize size = natural.boundedTo(room);
    const QSize outer(size.width() + frame.left() + frame.right(),
                      size.height() + frame.top() + frame.bottom());
    const QPoint corner(available.left() + std::max(0, (available.width() - outer.width()) / 2),
                        available.top() + std::max(0, (available.height() - outer.height()) / 2));
    return QRect(corner + QPoint(frame.left(), frame.top()), size);
}

} // namespace lumivox
