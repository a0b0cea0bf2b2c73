/*
 * Runs clamp_to_screen() over a table of window placements and compares the resulting size and
 * frame position. Sizes are those of the window's content, while positions and the frame rectangle
 * include the margins around it. Where the area can hold the minimum size, the loop also checks
 * that the resulting frame lies inside it.
 */
#include "kestrovan/ui/window_geometry.h"

#include <gtest/gtest.h>

namespace kestrovan::ui {
namespace {

TEST(ClampToScreen, TableOfPlacements) {
    const QSize min(1366, 660);
    const QRect avail(0, 0, 1920, 1040);  // a task bar below
    const QMargins none(0, 0, 0, 0);
    const QMargins frame(8, 31, 8, 8);
    struct Row {
        const char* name;
        QSize size;
        QMargins margins;
        QRect frame;
        QRect avail;
        bool maximized;
        QSize want_size;
        QPoint want_pos;
    };
    // With these margins a frame is 16 px wider and 39 px taller than its content. Off to the
    // right, x becomes 1920 - 1416 = 504; the too large window shrinks to 1920 - 16 = 1904 by 1040
    // - 39 = 1001.
    const Row rows[] = {
        {"inside stays", {1400, 700}, frame, {100, 100, 1416, 739}, avail, false, {1400, 700}, {100, 100}},
        {"touching edges stays", {1904, 1001}, frame, {0, 0, 1920, 1040}, avail, false, {1904, 1001}, {0, 0}},
        {"off to the right", {1400, 700}, frame, {3000, 100, 1416, 739}, avail, false, {1400, 700}, {504, 100}},
        {"off to the top left", {1400, 700}, frame, {-500, -300, 1416, 739}, avail, false, {1400, 700}, {0, 0}},
        {"vanished second screen", {1400, 700}, none, {2200, 300, 1400, 700}, avail, false, {1400, 700}, {520, 300}},
        {"too large shrinks to the area minus the frame", {2500, 1400}, frame, {0, 0, 2516, 1439}, avail, false,
         {1904, 1001}, {0, 0}},
        {"whole-screen size keeps the frame inside", {1920, 1040}, QMargins(2, 2, 2, 2), {0, 0, 1924, 1044}, avail,
         false, {1916, 1036}, {0, 0}},
        {"area below the minimum: right and bottom edges on the area", {1400, 700}, frame, {50, 50, 1416, 739},
         QRect(0, 0, 1280, 600), false, {1366, 660}, {1280 - 1382, 600 - 699}},
        {"maximized untouched", {2500, 1400}, frame, {-8, -31, 2516, 1439}, avail, true, {2500, 1400}, {-8, -31}},
        {"offset area of a second screen", {1400, 700}, none, {0, 0, 1400, 700}, QRect(1920, 0, 1600, 900), false,
         {1400, 700}, {1920, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ClampedGeometry got = clamp_to_screen(r.size, r.margins, r.frame, r.avail, min, r.maximized);
        EXPECT_EQ(got.size, r.want_size);
        EXPECT_EQ(got.frame_position, r.want_pos);
        // Below the minimum size the frame cannot fit: 1366 + 16 = 1382 px exceeds an area of
        // 1280. A maximized window keeps its place even outside the area, so both are exempt.
        if (!r.maximized && r.avail.width() >= min.width() + r.margins.left() + r.margins.right() &&
            r.avail.height() >= min.height() + r.margins.top() + r.margins.bottom()) {
            const QRect frame_after(got.frame_position,
                                    got.size.grownBy(r.margins));
            EXPECT_TRUE(r.avail.contains(frame_after));
        }
    }
}

}  // namespace
}  // namespace kestrovan::ui
