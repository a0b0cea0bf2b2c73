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

// `size` is the window without its frame, `margins` the frame around it,
// `frame` the frame geometry now, `avail` the screen's available area. A
// maximized or full-screen window stays as it is. Otherwise the size shrinks
// so the frame fits the area, never below `minimum`, and the frame is moved
// the least distance into the area; a frame larger than the area ends on its
// right and bottom edges.
ClampedGeometry clamp_to_screen(QSize size, QMargins margins, QRect frame, QRect avail, QSize minimum,
                                bool maximized);

}  // namespace kestrovan::ui
