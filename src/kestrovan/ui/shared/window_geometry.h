// Keeping a restored window on an available screen area. Pure.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace kestrovan::ui {

struct ClampedGeometry {
    QSize size;            // the window's own size, without the frame
    QPoint frame_position; // the frame's top-left corner
};

// The least size of a window whose frame (`margins` around it) must fit
// `avail`: `minimum`, or less in each dimension where the area is smaller.
QSize fitted_minimum(QSize minimum, QMargins margins, QRect avail);

// `size` is the window without its frame, `margins` the frame around it,
// `frame` the frame geometry now, `avail` the screen's available area. A
// maximized or full-screen window stays as it is. Otherwise the size shrinks
// so the frame fits the area, never below `minimum` fitted to the area, and
// the frame is moved the least distance into the area; should it still be
// larger, its top-left corner (title bar and leading edge) stays inside.
ClampedGeometry clamp_to_screen(QSize size, QMargins margins, QRect frame, QRect avail, QSize minimum,
                                bool maximized);

}  // namespace kestrovan::ui
