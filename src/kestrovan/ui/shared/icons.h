// The interface's 32 line icons: inline SVG bodies in a 24 x 24 view box,
// tinted and sized on demand, painted at twice their logical size and handed
// out with a device pixel ratio of 2. Nothing is cached: every call parses and
// paints afresh.
//
// Threads: GUI thread for everything that returns a pixmap or an icon;
// svg_for is pure and may be called anywhere.
//
// Colours are theme token values, inserted verbatim. Names are matched
// exactly; an unknown name throws std::out_of_range from every entry point
// that draws a glyph. Callers pass `mirror = app_is_rtl()` for the
// directional `play` glyph only.
#pragma once

#include <optional>

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace kestrovan::ui::icons {

inline constexpr double DEFAULT_STROKE = 1.8;
inline constexpr double PAIR_RIGHT_STROKE = 2.4;
inline constexpr int RENDER_SCALE = 2;

// The icon names in table order.
QStringList names();

// The complete one-line SVG document of `name` in `color`.
QString svg_for(const QString& name, const QString& color, double stroke = DEFAULT_STROKE);

// size x size logical pixels (2 * size device pixels per side).
QPixmap pixmap(const QString& name, const QString& color, int size = 18, double stroke = DEFAULT_STROKE,
               bool mirror = false);

// Exactly the pixmap of pixmap() for the same arguments.
QIcon icon(const QString& name, const QString& color, int size = 18, double stroke = DEFAULT_STROKE,
           bool mirror = false);

// (size + pad) x size logical pixels: the glyph with `pad` transparent pixels
// on its right, or, mirrored, the flipped glyph with the pad on its left. The
// pad widens a push button's gap between icon and text.
QIcon icon_pad_right(const QString& name, const QString& color, int size = 18, int pad = 3,
                     double stroke = DEFAULT_STROKE, bool mirror = false);

// The rounded check-box tile of size x size logical pixels. An absent or
// empty `fill` leaves the box empty; an absent or empty `tick` draws no mark.
QPixmap checkbox_pixmap(const std::optional<QString>& fill, const QString& border,
                        const std::optional<QString>& tick, int size = 16);

// Two glyphs side by side, vertically centred without rounding; the right one
// is drawn with a fixed stroke of 2.4.
QPixmap pair_pixmap(const QString& left, const QString& left_color, const QString& right,
                    const QString& right_color, int left_size = 14, int right_size = 10, int gap = 4);

}  // namespace kestrovan::ui::icons
