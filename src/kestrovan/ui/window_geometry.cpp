/*
 * Shrinks a window to fit the available area, then shifts its frame inside.
 */
#include "kestrovan/ui/window_geometry.h"

#include <algorithm>

namespace kestrovan::ui {

ClampedGeometry clamp_to_screen(QSize size, QMargins margins, QRect frame, QRect avail, QSize minimum,
                                bool maximized) {
    if (maximized) return {size, frame.topLeft()};
    const int frame_w = margins.left() + margins.right();
    const int frame_h = margins.top() + margins.bottom();
    // The minimum is applied last and wins: 800 px available, a 16 px frame and a minimum of 900
    // give 900, not 784.
    const QSize clamped(std::max(std::min(size.width(), avail.width() - frame_w), minimum.width()),
                        std::max(std::min(size.height(), avail.height() - frame_h), minimum.height()));
    const QRect resized(frame.topLeft(), QSize(clamped.width() + frame_w, clamped.height() + frame_h));
    if (avail.contains(resized)) return {clamped, resized.topLeft()};
    // Maximum first, minimum last: an oversized frame keeps its right and bottom edges inside.
    const int x = std::min(std::max(resized.x(), avail.x()), avail.right() - resized.width() + 1);
    // QRect::bottom() is top + height - 1, hence the + 1: for an area of rows 0 to 1079, a 500 px
    // frame gets y = 580 at most.
    const int y = std::min(std::max(resized.y(), avail.y()), avail.bottom() - resized.height() + 1);
    return {clamped, QPoint(x, y)};
}

}  // namespace kestrovan::ui
