// Snapping a window to the screen's edges.
#pragma once

#include <QPoint>
#include <QRect>

namespace snipwell::app {

// How near an edge a window must come to snap to it.
inline constexpr int SnapBuffer = 20;

// Where a window whose frame would be at frame goes: each of its edges that comes 20 pixels or
// less from the same edge of the screen's work area (inside or outside it) is put on that edge;
// left before right and top before bottom when both are near (a window nearly as large as the
// screen).
QPoint SnapToScreenEdges(const QRect &frame, const QRect &screen);

} // namespace snipwell::app
