// The sparkline's geometry as a pure function of plot rectangle and series,
// and one real render.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/toolkit/sparkline.h"

using namespace kestrovan::ui;

namespace {

// Checks the sparkline in two layers. The geometry tests feed a fixed plot rectangle and a series
// to sparkline_geometry and compare the placeholder flag, the lines and the dots with hand-worked
// coordinates. The widget test then sets a series on a real Sparkline, renders it into an image
// and reads single pixels back, first for two dots and then for the hint text.
constexpr auto L = std::nullopt;  // a lost ping

// A plot of 200 x 72 at (10, 10): left 10, bottom 81, height 72.
const QRect kPlot(10, 10, 200, 72);
// QRect::bottom() is top + height - 1, hence 81 and not 82. The largest sample therefore lands at
// 81 - 72 = 9, one row above the rectangle's top, and the last slot at x = 210, one past
// QRect::right().
constexpr double kLeft = 10, kBottom = 81, kW = 200, kH = 72;

QPolygonF poly(std::initializer_list<QPointF> points) { return QPolygonF(QList<QPointF>(points)); }

TEST(SparklineGeometry, Cases) {
    struct Case {
        const char* name;
        LatencySeries values;
        bool placeholder;
        QList<QPolygonF> lines;
        QList<QPointF> dots;
    };
    // Slots are spread evenly over the width, losses included, and heights scale from the smallest
    // sample to the largest. In "5, 7, loss, 9, 8" the step is 200 / 4 = 50 and the range is 4, so
    // 7 sits at 2/4 of the height and 8 at 3/4. A loss ends the line; a sample with no neighbour
    // becomes a dot.
    const Case cases[] = {
        {"empty", {}, true, {}, {}},
        {"losses only", {L, L, L}, true, {}, {}},
        {"one sample", {5.0}, false, {}, {{kLeft, kBottom}}},
        {"two equal samples: flat on the bottom row", {4.0, 4.0}, false,
         {poly({{kLeft, kBottom}, {kLeft + kW, kBottom}})}, {}},
        {"10, loss, 30: two dots", {10.0, L, 30.0}, false, {}, {{kLeft, kBottom}, {kLeft + kW, kBottom - kH}}},
        {"5, 7, loss, 9, 8", {5.0, 7.0, L, 9.0, 8.0}, false,
         {poly({{kLeft, kBottom}, {kLeft + kW / 4, kBottom - kH / 2}}),
          poly({{kLeft + 3 * kW / 4, kBottom - kH}, {kLeft + kW, kBottom - kH * 3 / 4}})},
         {}},
        {"loss first and last", {L, 1.0, 2.0, L}, false,
         {poly({{kLeft + kW / 3, kBottom}, {kLeft + 2 * kW / 3, kBottom - kH}})}, {}},
        {"one large sample among small ones", {1.0, 1.0, 100.0, 1.0}, false,
         {poly({{kLeft, kBottom}, {kLeft + kW / 3, kBottom}, {kLeft + 2 * kW / 3, kBottom - kH}, {kLeft + kW, kBottom}})},
         {}},
    };
    for (const auto& c : cases) {
        const SparkGeometry g = sparkline_geometry(kPlot, c.values);
        EXPECT_EQ(g.placeholder, c.placeholder) << c.name;
        // The sizes are asserted, not just expected, because the loops below index both lists with
        // the same i and j.
        ASSERT_EQ(g.lines.size(), c.lines.size()) << c.name;
        for (qsizetype i = 0; i < g.lines.size(); ++i) {
            ASSERT_EQ(g.lines[i].size(), c.lines[i].size()) << c.name;
            for (qsizetype j = 0; j < g.lines[i].size(); ++j) {
                EXPECT_NEAR(g.lines[i][j].x(), c.lines[i][j].x(), 1e-9) << c.name << " " << i << "/" << j;
                EXPECT_NEAR(g.lines[i][j].y(), c.lines[i][j].y(), 1e-9) << c.name << " " << i << "/" << j;
            }
        }
        EXPECT_EQ(g.dots, c.dots) << c.name;
    }
}

TEST(SparklineGeometry, SixtySamplesSpreadAcrossTheWidth) {
    LatencySeries values;
    for (int i = 0; i < 60; ++i) values.append(1.0 + i % 3);
    const SparkGeometry g = sparkline_geometry(kPlot, values);
    ASSERT_EQ(g.lines.size(), 1);
    ASSERT_EQ(g.lines[0].size(), 60);
    // Sixty slots have 59 gaps, so each step is 200 / 59, about 3.39.
    for (int i = 1; i < 60; ++i) EXPECT_NEAR(g.lines[0][i].x() - g.lines[0][i - 1].x(), kW / 59, 1e-9);
    EXPECT_DOUBLE_EQ(g.lines[0].last().x(), kLeft + kW);
}

TEST(Sparkline, KeepsItsOwnCopyAndRenders) {
    Sparkline spark(QStringLiteral("hint"));
    EXPECT_EQ(spark.objectName(), "pingWatchSpark");
    EXPECT_EQ(spark.height(), 92);
    EXPECT_EQ(spark.minimumHeight(), 92);
    EXPECT_EQ(spark.maximumHeight(), 92);
    // Taking 10 off every side of 220 x 92 leaves the 200 x 72 plot of kPlot, which the pixel
    // positions below rely on.
    spark.resize(220, 92);

    LatencySeries series{10.0, L, 30.0};
    spark.set_values(series);
    series.append(5.0);
    EXPECT_EQ(spark.values().size(), 3);

    QImage img(spark.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    spark.render(&img);
    // The two dots: at (plot.left, plot.bottom) and (plot.right edge, plot.top - 1).
    const QColor blue = token_color("blue");
    EXPECT_EQ(img.pixelColor(10, 81).rgb(), blue.rgb());
    // The dot is centred on the corner (210, 9), so a pixel just below it is read, and either
    // neighbouring column may hold the full colour.
    EXPECT_TRUE(img.pixelColor(209, 10).rgb() == blue.rgb() || img.pixelColor(210, 10).rgb() == blue.rgb());
    // No line through the lost slot between them.
    for (int x = 20; x < 200; ++x)
        for (int y = 10; y <= 81; ++y) ASSERT_NE(img.pixelColor(x, y).rgb(), blue.rgb()) << x << "," << y;

    // With nothing to plot the hint shows in the muted colour.
    spark.set_values({L, L});
    QImage hint(spark.size(), QImage::Format_ARGB32);
    hint.fill(Qt::white);
    spark.render(&hint);
    // Text pixels: the darkest one is near the muted colour (antialiasing lightens the rest).
    const QColor muted = token_color("muted");
    // Starts at the sum for pure white, so with the strict comparison below the blank background
    // is never taken as ink.
    int darkest = 255 * 3;
    QColor ink;
    for (int y = 0; y < hint.height(); ++y)
        for (int x = 0; x < hint.width(); ++x) {
            const QColor c = hint.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() < darkest) {
                darkest = c.red() + c.green() + c.blue();
                ink = c;
            }
        }
    EXPECT_LT(std::abs(ink.red() - muted.red()) + std::abs(ink.green() - muted.green()) +
                  std::abs(ink.blue() - muted.blue()),
              40);
    // The corner where the first series had its dot must be free of it now.
    EXPECT_NE(hint.pixelColor(10, 81).rgb(), blue.rgb());
}

}  // namespace
