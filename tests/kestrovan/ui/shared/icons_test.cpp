/*
 * Checks the icon functions first as SVG text and then as painted pixels. The text tests compare
 * documents and the name table directly. The painting tests turn pixmaps into images and measure
 * them by sums of alpha, bounding boxes and single probes, so they need no stored reference
 * pictures. Pixmaps here have a device pixel ratio of 2, so sizes passed in are logical while
 * image coordinates are device pixels: a glyph of size 18 fills 36 columns.
 */
#include "kestrovan/ui/shared/icons.h"

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

namespace kestrovan::ui::icons {
namespace {

// The three channels differ, so a swapped channel would show up in the tint test.
const QString INK = QStringLiteral("#112233");

// One fixed pixel format for the measurements below. QImage::pixel() takes device pixels and
// ignores the pixel ratio.
QImage image_of(const QPixmap& pm) {
    return pm.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Sum of alpha over the columns [x0, x1).
long long alpha_mass(const QImage& img, int x0, int x1) {
    // Callers keep x0 and x1 within the image, as pixel() has no valid result outside it.
    long long sum = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = x0; x < x1; ++x) {
            sum += qAlpha(img.pixel(x, y));
        }
    }
    return sum;
}

// Bounding box of the pixels with any opacity inside `area`.
QRect opaque_bounds(const QImage& img, const QRect& area) {
    // Starts as a null rectangle, which united() ignores, so the first opaque pixel sets the box.
    // An area without any opacity returns it still null, with top and left 0.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qAlpha(img.pixel(x, y)) > 0) {
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box;
}

TEST(IconsSvg, DocumentIsOneExactLine) {
    EXPECT_EQ(svg_for(QStringLiteral("check"), INK),
              QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                             "stroke=\"#112233\" stroke-width=\"1.8\" stroke-linecap=\"round\" "
                             "stroke-linejoin=\"round\"><path d=\"M5 12l5 5L20 7\"/></svg>"));
    EXPECT_TRUE(svg_for(QStringLiteral("check"), INK, 2.4).contains(QStringLiteral("stroke-width=\"2.4\"")));
    // A whole stroke width is written without a decimal part: 2, not 2.0.
    EXPECT_TRUE(svg_for(QStringLiteral("check"), INK, 2).contains(QStringLiteral("stroke-width=\"2\"")));
}

TEST(IconsSvg, EveryColourMarkerIsReplaced) {
    // The count includes the stroke colour on the root element, so it is one more than the markers
    // in the shape itself.
    EXPECT_EQ(svg_for(QStringLiteral("dots"), INK).count(INK), 4);
    EXPECT_EQ(svg_for(QStringLiteral("play"), INK).count(INK), 2);
    for (const QString& name : names()) {
        EXPECT_FALSE(svg_for(name, INK).contains(QStringLiteral("{c}"))) << name.toStdString();
    }
}

TEST(IconsSvg, TableHoldsTheThirtyTwoNamesInOrder) {
    const QStringList all = names();
    ASSERT_EQ(all.size(), 32);
    EXPECT_EQ(all.first(), QStringLiteral("scan"));
    EXPECT_EQ(all.indexOf(QStringLiteral("play")), 22);
    EXPECT_EQ(all.last(), QStringLiteral("dot_solid"));
    // removeDuplicates() edits the list in place and returns how many entries it dropped, hence
    // the copy.
    QStringList unique = all;
    EXPECT_EQ(unique.removeDuplicates(), 0);
}

TEST(IconsRender, EveryGlyphPaintsAtTwiceItsSize) {
    for (const QString& name : names()) {
        // No size is passed, so this also fixes the default: 18 logical pixels, 36 device pixels.
        const QPixmap pm = pixmap(name, INK);
        EXPECT_EQ(pm.devicePixelRatio(), 2.0) << name.toStdString();
        ASSERT_EQ(pm.size(), QSize(36, 36)) << name.toStdString();
        EXPECT_GT(alpha_mass(image_of(pm), 0, 36), 0) << name.toStdString() << " is blank";

        const QIcon ic = icon(name, INK, 24);
        const QPixmap from_icon = ic.pixmap(QSize(24, 24), 2.0);
        EXPECT_EQ(from_icon.size(), QSize(48, 48)) << name.toStdString();
        EXPECT_EQ(from_icon.devicePixelRatio(), 2.0) << name.toStdString();
    }
}

TEST(IconsRender, GlyphTakesTheTintColour) {
    const QImage img = image_of(pixmap(QStringLiteral("dot_solid"), INK));
    // The centre of the 36 by 36 image lies well inside the dot, away from its smoothed edge, so
    // the colour can be compared exactly.
    EXPECT_EQ(img.pixel(18, 18), qRgba(0x11, 0x22, 0x33, 255));
}

TEST(IconsRender, MirroredPlayPointsLeft) {
    const QImage right = image_of(pixmap(QStringLiteral("play"), INK));
    const QImage left = image_of(pixmap(QStringLiteral("play"), INK, 18, DEFAULT_STROKE, true));
    ASSERT_EQ(right.size(), left.size());
    // The triangle's base carries its mass: on the left when it points right.
    EXPECT_GT(alpha_mass(right, 0, 18), 2 * alpha_mass(right, 18, 36));
    EXPECT_GT(alpha_mass(left, 18, 36), 2 * alpha_mass(left, 0, 18));
    // Flipping moves the mass to the other half but must keep its total, within 1 percent for edge
    // smoothing.
    EXPECT_NEAR(double(alpha_mass(left, 0, 36)), double(alpha_mass(right, 0, 36)), 0.01 * alpha_mass(right, 0, 36));
}

TEST(IconsRender, PaddedIconKeepsThePadOnTheTrailingSide) {
    struct Case {
        bool mirror;
        int pad_from;    // first column of the transparent pad
        int glyph_probe; // a column the glyph covers near the pad
    };
    // The width is 18 + 3 = 21 logical or 42 device pixels, with a pad of 6. Unmirrored, the glyph
    // has columns 0 to 35 and the pad 36 to 41. Mirrored, the pad has 0 to 5 and the glyph starts
    // at 6, so probe column 34 becomes 35 - 34 = 1 inside the glyph, which is column 7 of the
    // image.
    for (const Case& c : {Case{false, 36, 34}, Case{true, 0, 7}}) {
        const QIcon ic = icon_pad_right(QStringLiteral("dot_solid"), INK, 18, 3, DEFAULT_STROKE, c.mirror);
        const QPixmap pm = ic.pixmap(QSize(21, 18), 2.0);
        ASSERT_EQ(pm.size(), QSize(42, 36));
        EXPECT_EQ(pm.devicePixelRatio(), 2.0);
        const QImage img = image_of(pm);
        EXPECT_EQ(alpha_mass(img, c.pad_from, c.pad_from + 6), 0) << "mirror " << c.mirror;
        EXPECT_GT(qAlpha(img.pixel(c.glyph_probe, 18)), 0) << "mirror " << c.mirror;
    }
    // The mirrored play glyph is flipped inside its own box.
    const QImage play = image_of(
        icon_pad_right(QStringLiteral("play"), INK, 18, 3, DEFAULT_STROKE, true).pixmap(QSize(21, 18), 2.0));
    // Columns 0 to 5 are the pad, so the glyph's box runs from 6 to 41 and its halves meet at 24,
    // not at the middle of the image.
    EXPECT_GT(alpha_mass(play, 24, 42), 2 * alpha_mass(play, 6, 24));
}

TEST(IconsRender, CheckboxTileCases) {
    const QString fill = QStringLiteral("#0000ff");
    const QString border = QStringLiteral("#ff0000");
    const QString tick = QStringLiteral("#00ff00");
    const QRgb clear = qRgba(0, 0, 0, 0);
    struct Case {
        std::optional<QString> fill;
        std::optional<QString> tick;
        QRgb inside;   // away from the mark
        QRgb on_tick;  // on the mark's first stroke
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, clear, clear},
        {QString(), QString(), clear, clear},  // empty texts count as none
        {fill, tick, qRgb(0, 0, 255), qRgb(0, 255, 0)},
        {std::nullopt, tick, clear, qRgb(0, 255, 0)},
    };
    // Fill and tick are independent: a tick may be drawn without a fill. The probes sit where
    // coverage is complete, so colours are compared exactly, while the corner must stay clear in
    // every case.
    for (const Case& c : cases) {
        const QPixmap pm = checkbox_pixmap(c.fill, border, c.tick);
        ASSERT_EQ(pm.size(), QSize(32, 32));
        EXPECT_EQ(pm.devicePixelRatio(), 2.0);
        const QImage img = image_of(pm);
        EXPECT_EQ(img.pixel(2, 16), qRgb(255, 0, 0)) << "border";
        EXPECT_EQ(img.pixel(16, 6), c.inside);
        EXPECT_EQ(img.pixel(11, 19), c.on_tick);
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << "margin";
    }
}

TEST(IconsRender, PairCentresTheSmallerGlyphWithoutRounding) {
    const QString dot = QStringLiteral("dot_solid");
    // Defaults: 56 x 28 device pixels, right glyph in (36, 4, 20, 20).
    const QPixmap defaults = pair_pixmap(dot, INK, dot, INK);
    // Widths in device pixels: 28 for the left glyph, 8 for the gap and 20 for the right one,
    // together 56. The smaller glyph starts (28 - 20) / 2 = 4 rows down.
    ASSERT_EQ(defaults.size(), QSize(56, 28));
    EXPECT_EQ(defaults.devicePixelRatio(), 2.0);
    const QImage d = image_of(defaults);
    const QRect d_left = opaque_bounds(d, QRect(0, 0, 30, 28));
    // The search area starts two columns before the right glyph's box at 36, inside the gap, so it
    // cannot pick up the left glyph.
    const QRect d_right = opaque_bounds(d, QRect(34, 0, 22, 28));
    EXPECT_EQ(d_left.top(), opaque_bounds(image_of(pixmap(dot, INK, 14)), QRect(0, 0, 28, 28)).top());
    EXPECT_EQ(d_right.top() - opaque_bounds(image_of(pixmap(dot, INK, 10)), QRect(0, 0, 20, 20)).top(), 4);

    // Left 10, right 14: height 14, and the left glyph moves 4 device pixels down.
    const QPixmap swapped = pair_pixmap(dot, INK, dot, INK, 10, 14);
    ASSERT_EQ(swapped.size(), QSize(56, 28));
    const QImage s = image_of(swapped);
    // The dot does not touch the top of its own box, so positions are compared with the same glyph
    // drawn alone. The difference is then the shift of the box.
    const QRect alone = opaque_bounds(image_of(pixmap(dot, INK, 10)), QRect(0, 0, 20, 20));
    const QRect s_left = opaque_bounds(s, QRect(0, 0, 22, 28));
    EXPECT_EQ(s_left.top() - alone.top(), 4);
    EXPECT_EQ(s_left.left(), alone.left());

    // An odd difference still lands on whole device pixels: 14 and 9 give 5.
    const QImage odd = image_of(pair_pixmap(dot, INK, dot, INK, 9, 14));
    const QRect odd_alone = opaque_bounds(image_of(pixmap(dot, INK, 9)), QRect(0, 0, 18, 18));
    // (28 - 18) / 2 = 5 device pixels is 2.5 logical ones. Rounding in logical pixels would give 4
    // or 6.
    EXPECT_EQ(opaque_bounds(odd, QRect(0, 0, 20, 28)).top() - odd_alone.top(), 5);
}

TEST(IconsRender, UnknownNamesThrowFromEveryGlyphEntryPoint) {
    using Call = std::function<void(const QString&)>;
    // Each call puts the bad name in one glyph argument. The pair function appears twice, with a
    // known name on the other side, so that both of its lookups are tested.
    const Call calls[] = {
        [](const QString& n) { svg_for(n, INK); },
        [](const QString& n) { pixmap(n, INK); },
        [](const QString& n) { icon(n, INK); },
        [](const QString& n) { icon_pad_right(n, INK); },
        [](const QString& n) { pair_pixmap(n, INK, QStringLiteral("lock"), INK); },
        [](const QString& n) { pair_pixmap(QStringLiteral("columns"), INK, n, INK); },
    };
    // Check and PLAY differ from known names only in case, so the lookup has to be case sensitive.
    for (const QString& name : {QStringLiteral("Check"), QStringLiteral("PLAY"), QStringLiteral("nope"), QString()}) {
        for (const Call& call : calls) {
            EXPECT_THROW(call(name), std::out_of_range) << name.toStdString();
        }
    }
    // The tile draws no glyph: any texts are colours, never names.
    EXPECT_NO_THROW(checkbox_pixmap(QStringLiteral("Check"), QStringLiteral("Play"), QStringLiteral("nope")));
}

}  // namespace
}  // namespace kestrovan::ui::icons
