#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace lumivox {

// Where a window of the given natural client size goes on a screen's available area (after
// panels, in the screen's own logical pixels) when the window manager adds `frame` around it:
// at its natural size when that fits, else as large as the area allows (its content then
// scrolls), centred, the frame wholly inside the area.
QRect FittedGeometry(const QSize& natural, const QRect& available, const QMargins& frame);

} // namespace lumivox
