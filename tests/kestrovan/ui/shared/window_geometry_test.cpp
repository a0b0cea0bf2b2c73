/*
 * Checks how a saved window size and position are fitted to the available area of a screen. Sizes
 * are those of the window's content, while positions and frame rectangles include the title bar
 * and borders, so the margins have to be added or taken off between the two. fitted_minimum gives
 * the smallest content size an area allows, and clamp_to_screen uses the same minimum when it
 * corrects size and position. One table fixes exact results, and a last test crosses areas with
 * saved windows and checks what must hold for every pair.
 */
#include "kestrovan/ui/shared/window_geometry.h"

#include <gtest/gtest.h>

namespace kestrovan::ui {
namespace {

const QSize MIN(1366, 660);
// The order is left, top, right, bottom, so the frame adds 16 to the width and 39 to the height.
const QMargins FRAME(8, 31, 8, 8);  // a title bar above, thin borders
constexpr int SIDEBAR_W = 232;

// Width and height are each limited to the area less the frame. 1366 + 16 = 1382 and 660 + 39 =
// 699 just fit; on 1280 x 688 the result is 1280 - 16 = 1264 by 688 - 39 = 649.
TEST(ClampToScreen, FittedMinimum) {
    EXPECT_EQ(fitted_minimum(MIN, FRAME, QRect(0, 0, 1920, 1040)), MIN);
    EXPECT_EQ(fitted_minimum(MIN, FRAME, QRect(0, 0, 1382, 699)), MIN);  // exactly room for it
    EXPECT_EQ(fitted_minimum(MIN, FRAME, QRect(0, 0, 1280, 688)), QSize(1264, 649));
    EXPECT_EQ(fitted_minimum(MIN, FRAME, QRect(0, 0, 1093, 582)), QSize(1077, 543));
    EXPECT_EQ(fitted_minimum(MIN, QMargins(), QRect(1920, 0, 1366, 728)), QSize(1366, 660));
}

TEST(ClampToScreen, TableOfPlacements) {
    const QRect avail(0, 0, 1920, 1040);  // a task bar below
    const QMargins none(0, 0, 0, 0);
    struct Row {
        const char* name;
        QSize size;
        QMargins margins;
        // The outer rectangle: 1400 x 700 with FRAME is 1416 x 739.
        QRect frame;
        QRect avail;
        bool maximized;
        QSize want_size;
        QPoint want_pos;
    };
    // A frame past the right edge moves back just far enough: 1920 - 1416 = 504, or 1920 - 1400 =
    // 520 without margins. A window that is too large first shrinks to 1920 - 16 = 1904 by 1040 -
    // 39 = 1001, and then only the area's corner is left for it. A maximized window keeps its
    // values even when they lie outside the area.
    const Row rows[] = {
        {"inside stays", {1400, 700}, FRAME, {100, 100, 1416, 739}, avail, false, {1400, 700}, {100, 100}},
        {"touching edges stays", {1904, 1001}, FRAME, {0, 0, 1920, 1040}, avail, false, {1904, 1001}, {0, 0}},
        {"off to the right", {1400, 700}, FRAME, {3000, 100, 1416, 739}, avail, false, {1400, 700}, {504, 100}},
        {"off to the top left", {1400, 700}, FRAME, {-500, -300, 1416, 739}, avail, false, {1400, 700}, {0, 0}},
        {"vanished second screen", {1400, 700}, none, {2200, 300, 1400, 700}, avail, false, {1400, 700}, {520, 300}},
        {"too large shrinks to the area minus the frame", {2500, 1400}, FRAME, {0, 0, 2516, 1439}, avail, false,
         {1904, 1001}, {0, 0}},
        {"whole-screen size keeps the frame inside", {1920, 1040}, QMargins(2, 2, 2, 2), {0, 0, 1924, 1044}, avail,
         false, {1916, 1036}, {0, 0}},
        {"area below the minimum: the window fits the area", {1366, 660}, FRAME, {50, 50, 1382, 699},
         QRect(0, 0, 1280, 688), false, {1264, 649}, {0, 0}},
        {"maximized untouched", {2500, 1400}, FRAME, {-8, -31, 2516, 1439}, avail, true, {2500, 1400}, {-8, -31}},
        {"offset area of a second screen", {1400, 700}, none, {0, 0, 1400, 700}, QRect(1920, 0, 1600, 900), false,
         {1400, 700}, {1920, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ClampedGeometry got = clamp_to_screen(r.size, r.margins, r.frame, r.avail, MIN, r.maximized);
        EXPECT_EQ(got.size, r.want_size);
        EXPECT_EQ(got.frame_position, r.want_pos);
    }
}

// Whatever was saved, on each of these available areas the whole frame, and
// so its title bar and the sidebar at either edge, ends on the area.
TEST(ClampToScreen, TitleBarAndSidebarStayOnEveryArea) {
    struct Area {
        const char* name;
        QRect avail;
    };
    // Scaled screens are given in logical pixels: 1920 at 150 % is 1280 wide, and 1366 at 125 %
    // about 1093. One area starts at a negative x, so the area's origin cannot be taken as zero.
    const Area areas[] = {
        {"1366 x 768 at 125 %", {0, 0, 1093, 582}},
        {"1920 x 1080 at 150 %", {0, 0, 1280, 688}},
        {"1366 x 768, task bar below", {0, 0, 1366, 728}},
        {"1920 x 1080, task bar below", {0, 0, 1920, 1040}},
        {"right of two screens side by side", {1920, 0, 1920, 1040}},
        {"left of two screens, the right one above", {-1366, 200, 1366, 728}},
    };
    struct Saved {
        const char* name;
        QSize size;
        QPoint frame_at;
    };
    // The 900 x 500 window is below the minimum, so it has to grow as well as stay on the area.
    const Saved saved[] = {
        {"first-run size at the origin", MIN, {0, 0}},
        {"first-run size moved off to the top left", MIN, {-400, -300}},
        {"first-run size far to the right and below", MIN, {5000, 3000}},
        {"large window of a bigger screen", {2500, 1400}, {0, 0}},
        {"small window in the middle", {900, 500}, {300, 200}},
        {"on the other screen of two", {1400, 700}, {2200, 100}},
    };
    for (const Area& area : areas) {
        for (const Saved& s : saved) {
            SCOPED_TRACE(std::string(area.name) + ", " + s.name);
            // The saved position is the frame's corner, so the margins are added to the size only.
            const QRect frame(s.frame_at, s.size.grownBy(FRAME));
            const ClampedGeometry got = clamp_to_screen(s.size, FRAME, frame, area.avail, MIN, false);
            const QRect frame_after(got.frame_position, got.size.grownBy(FRAME));
            const QRect inner = frame_after.marginsRemoved(FRAME);
            const QRect title_bar(frame_after.topLeft(), QSize(frame_after.width(), FRAME.top()));
            const QRect sidebar_ltr(inner.topLeft(), QSize(SIDEBAR_W, inner.height()));
            // QRect::right() is left + width - 1, hence the + 1. With inner from x 8 and 1366
            // wide, right() is 1373 and the sidebar runs from 1142 to 1373.
            const QRect sidebar_rtl(QPoint(inner.right() - SIDEBAR_W + 1, inner.top()), QSize(SIDEBAR_W, inner.height()));
            EXPECT_TRUE(area.avail.contains(frame_after)) << frame_after.x() << "," << frame_after.y();
            EXPECT_TRUE(area.avail.contains(title_bar));
            EXPECT_TRUE(area.avail.contains(sidebar_ltr));
            EXPECT_TRUE(area.avail.contains(sidebar_rtl));
            // Never below the minimum, unless the area is smaller than it.
            EXPECT_GE(got.size.width(), fitted_minimum(MIN, FRAME, area.avail).width());
            EXPECT_GE(got.size.height(), fitted_minimum(MIN, FRAME, area.avail).height());
            // 16 is the left and right border together. Areas 1366 wide or less have no room for
            // MIN plus frame, so this applies to the 1920 wide ones.
            if (area.avail.width() >= MIN.width() + 16 && s.size.width() >= MIN.width())
                EXPECT_GE(got.size.width(), MIN.width());
        }
    }
}

}  // namespace
}  // namespace kestrovan::ui
