// Screen snapping.
#include "app/ScreenSnap.h"

#include <cstdlib>

namespace snipwell::app {

QPoint SnapToScreenEdges(const QRect &frame, const QRect &screen) {
  QPoint at = frame.topLeft();
  // QRect's right and bottom are the last pixel inside; the edges compared are the lines after.
  const int right = frame.x() + frame.width(), bottom = frame.y() + frame.height();
  const int screenRight = screen.x() + screen.width(), screenBottom = screen.y() + screen.height();
  if (std::abs(frame.x() - screen.x()) <= SnapBuffer)
    at.setX(screen.x());
  else if (std::abs(right - screenRight) <= SnapBuffer)
    at.setX(screenRight - frame.width());
  if (std::abs(frame.y() - screen.y()) <= SnapBuffer)
    at.setY(screen.y());
  else if (std::abs(bottom - screenBottom) <= SnapBuffer)
    at.setY(screenBottom - frame.height());
  return at;
}

} // namespace snipwell::app
