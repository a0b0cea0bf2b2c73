// The wrapping flow layout: placement in both directions, height for width,
// and the item list's bounds.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QSpacerItem>

#include "kestrovan/ui/toolkit/flow_layout.h"
#include "support/ui/app.h"

using kestrovan::ui::FlowLayout;

namespace {

// A fixed-size item: its size hint and minimum size are `size`.
QLayoutItem* item(int w, int h) { return new QSpacerItem(w, h, QSizePolicy::Fixed, QSizePolicy::Fixed); }

// Lays the items out in `rect` and returns their top-left corners in insertion order, which in
// right-to-left runs from the right edge inwards.
std::vector<QPoint> place(FlowLayout& layout, const QRect& rect) {
    layout.setGeometry(rect);
    std::vector<QPoint> out;
    for (int i = 0; i < layout.count(); ++i) out.push_back(layout.itemAt(i)->geometry().topLeft());
    return out;
}

TEST(FlowLayout, ThreeItemsAtEachWidthAndDirection) {
    // Three 100 wide items with gaps of 5 need 3 * 100 + 2 * 5 = 310, so 310 fits on one line and
    // 309 wraps the third to y = 24 + 5 = 29, for a height of 29 + 24 = 53. Right-to-left in 300
    // starts at 300 - 100 = 200, then 200 - 5 - 100 = 95; the next would be at -10, so it wraps.
    // At width 0 each item has its own line: 3 * 24 + 2 * 5 = 82.
    struct Case {
        int width;
        Qt::LayoutDirection dir;
        std::vector<QPoint> at;
        int height;
    } cases[] = {
        {310, Qt::LeftToRight, {{0, 0}, {105, 0}, {210, 0}}, 24},
        {309, Qt::LeftToRight, {{0, 0}, {105, 0}, {0, 29}}, 53},
        {300, Qt::RightToLeft, {{200, 0}, {95, 0}, {200, 29}}, 53},
        {310, Qt::RightToLeft, {{210, 0}, {105, 0}, {0, 0}}, 24},
        {0, Qt::LeftToRight, {{0, 0}, {0, 29}, {0, 58}}, 82},
    };
    for (const auto& c : cases) {
        kestrovan::test::ScopedLayoutDirection dir(c.dir);
        FlowLayout layout(5);
        for (int i = 0; i < 3; ++i) layout.addItem(item(100, 24));
        EXPECT_EQ(place(layout, QRect(0, 0, c.width, 200)), c.at) << c.width << " " << c.dir;
        EXPECT_EQ(layout.heightForWidth(c.width), c.height) << c.width << " " << c.dir;
        EXPECT_EQ(layout.itemAt(0)->geometry().size(), QSize(100, 24));
    }
}

TEST(FlowLayout, EdgeCases) {
    {
        FlowLayout empty;
        EXPECT_EQ(empty.heightForWidth(300), 0);
        // With no items the hints stay the invalid QSize, as a default-built one is, and not 0 x
        // 0.
        EXPECT_EQ(empty.sizeHint(), QSize(-1, -1));
        EXPECT_EQ(empty.minimumSize(), QSize(-1, -1));
        EXPECT_TRUE(empty.hasHeightForWidth());
        EXPECT_EQ(empty.expandingDirections(), Qt::Orientations());
        // Starting from -1 proves that the zeros were written by the call.
        int l = -1, t = -1, r = -1, b = -1;
        empty.getContentsMargins(&l, &t, &r, &b);
        EXPECT_EQ(QList<int>({l, t, r, b}), QList<int>({0, 0, 0, 0}));
    }
    for (const auto dir : {Qt::LeftToRight, Qt::RightToLeft}) {
        kestrovan::test::ScopedLayoutDirection guard(dir);
        FlowLayout wide;
        wide.addItem(item(400, 20));
        // Alone on its line, no empty line before it; overflows on the leading side.
        const auto at = place(wide, QRect(10, 7, 300, 100));
        // In right-to-left the item's right edge stays on the rectangle's right edge at 10 + 300 =
        // 310, so x is 310 - 400 = -90.
        EXPECT_EQ(at.front(), dir == Qt::LeftToRight ? QPoint(10, 7) : QPoint(10 + 300 - 400, 7));
        EXPECT_EQ(wide.heightForWidth(300), 20);
    }
    {
        // Mixed heights: the line is as high as the tallest; the origin offsets, the height does not.
        FlowLayout mixed(5);
        mixed.addItem(item(50, 10));
        mixed.addItem(item(50, 30));
        mixed.addItem(item(50, 10));
        // The first two items take 50 + 5 + 50 = 105 of 110 and the third wraps. It lands at y =
        // 40 + 30 + 5 = 75, below the tallest item of the first line, and the height is 30 + 5 +
        // 10 = 45.
        EXPECT_EQ(place(mixed, QRect(20, 40, 110, 200)), (std::vector<QPoint>{{20, 40}, {75, 40}, {20, 75}}));
        EXPECT_EQ(mixed.heightForWidth(110), 45);
        // Both hints are the largest item width and the largest item height, here from different
        // items, and not the size of a laid out line.
        EXPECT_EQ(mixed.minimumSize(), QSize(50, 30));
        EXPECT_EQ(mixed.sizeHint(), QSize(50, 30));
    }
    {
        // Zero-height items never start a new line.
        FlowLayout flat(5);
        flat.addItem(item(100, 0));
        flat.addItem(item(100, 0));
        EXPECT_EQ(place(flat, QRect(0, 0, 50, 10)), (std::vector<QPoint>{{0, 0}, {105, 0}}));
    }
}

TEST(FlowLayout, ItemAtAndTakeAtBounds) {
    FlowLayout layout;
    QLayoutItem* a = item(1, 1);
    QLayoutItem* b = item(2, 2);
    QLayoutItem* c = item(3, 3);
    layout.addItem(a);
    layout.addItem(b);
    layout.addItem(c);
    // Covers negative indexes, the index equal to count() and one beyond it. A refused takeAt()
    // must also leave the list unchanged.
    for (const int bad : {-1, -3, 3, 4}) {
        EXPECT_EQ(layout.itemAt(bad), nullptr) << bad;
        EXPECT_EQ(layout.takeAt(bad), nullptr) << bad;
        EXPECT_EQ(layout.count(), 3) << bad;
    }
    // takeAt() hands the item over to the caller, so the unique_ptr deletes it; the later items
    // move down by one index.
    std::unique_ptr<QLayoutItem> first(layout.takeAt(0));
    EXPECT_EQ(first.get(), a);
    ASSERT_EQ(layout.count(), 2);
    EXPECT_EQ(layout.itemAt(0), b);
    EXPECT_EQ(layout.itemAt(1), c);
    // The rest is deleted with the layout.
}

}  // namespace
