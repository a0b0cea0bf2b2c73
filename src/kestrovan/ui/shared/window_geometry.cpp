/*
 * Works on plain rectangles, touching no window; clamping uses the fitted minimum as its lower
 * bound, so a standard minimum too big for the area does not win over the area.
 */
#include "kestrovan/ui/shared/window_geometry.h"

#include <algorithm>

namespace kestrovan::ui {

QSize fitted_minimum(QSize minimum, QMargins margins, QRect avail) {
    const int room_w = avail.width() - margins.left() - margins.right();
    const int room_h = avail.height() - margins.top() - margins.bottom();
    // The room is negative when the frame alone exceeds the area; 1 then keeps the size valid.
    return {std::max(1, std::min(minimum.width(), room_w)), std::max(1, std::min(minimum.height(), room_h))};
}

ClampedGeometry clamp_to_screen(QSize size, QMargins margins, QRect frame, QRect avail, QSize minimum,
                                bool maximized) {
    if (maximized) return {size, frame.topLeft()};
    const int frame_w = margins.left() + margins.right();
    const int frame_h = margins.top() + margins.bottom();
    const QSize least = fitted_minimum(minimum, margins, avail);
    const QSize clamped(std::max(std::min(size.width(), avail.width() - frame_w), least.width()),
                        std::max(std::min(size.height(), avail.height() - frame_h), least.height()));
    const QRect resized(frame.topLeft(), QSize(clamped.width() + frame_w, clamped.height() + frame_h));
    if (avail.contains(resized)) return {clamped, resized.topLeft()};
    // Minimum first, maximum last: a frame larger than the area keeps its
    // top-left corner, the title bar, inside.
    const int x = std::max(std::min(resized.x(), avail.right() - resized.width() + 1), avail.x());
    // bottom() is the last row inside, hence the + 1: in rows 0 to 1079 a frame 800 high at 500
    // moves to 1079 - 800 + 1 = 280.
    const int y = std::max(std::min(resized.y(), avail.bottom() - resized.height() + 1), avail.y());
    return {clamped, QPoint(x, y)};
}

}  // namespace kestrovan::ui
