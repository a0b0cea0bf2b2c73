/*
 * Turns an icon name and a colour into SVG text, and that text into pixmaps and icons. A drawing
 * call looks up the shape markup, wraps it in a common SVG frame, paints it through QSvgRenderer
 * on a transparent image and converts the image to a pixmap. Painting happens in raw device pixels
 * and the pixel ratio is set afterwards, so coordinates in the paint blocks are logical sizes
 * times RENDER_SCALE. The check box is the exception: it is drawn with plain painter calls and
 * needs no SVG.
 */
#include "kestrovan/ui/shared/icons.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QStringView>
#include <QSvgRenderer>

namespace kestrovan::ui::icons {

namespace {

// One icon: its lookup key and the shapes that go inside the SVG frame. The frame from svg_for
// sets no fill and a coloured stroke, so a shape is outlined by default. A solid shape has to set
// its own fill to the marker and its stroke to none, as `play` and `dot` do.
struct Body {
    QStringView name;
    QStringView markup;  // "{c}" stands for the tint colour
};

// clang-format off
constexpr std::array<Body, 32> BODIES{{
    {u"scan",
     uR"svg(<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="4"/><path d="M12 3v3M12 18v3"/>)svg"},
    {u"sites",
     uR"svg(<path d="M12 21s7-5.5 7-11a7 7 0 0 0-14 0c0 5.5 7 11 7 11z"/><circle cx="12" cy="10" r="2.5"/>)svg"},
    {u"toolkit",
     uR"svg(<path d="M14.5 6.5a4 4 0 0 0-5.6 5.6L4 17v3h3l4.9-4.9a4 4 0 0 0 5.6-5.6L14 13l-3-3 3.5-3.5z"/>)svg"},
    {u"reports",
     uR"svg(<path d="M6 3h9l5 5v13H6z"/><path d="M14 3v6h6"/>)svg"},
    {u"stability",
     uR"svg(<path d="M3 12h4l2 6 4-14 2 8h6"/>)svg"},
    {u"settings",
     uR"svg(<circle cx="12" cy="12" r="3"/><path d="M19 12a7 7 0 0 0-.1-1.2l2-1.6-2-3.4-2.4 1a7 7 0 0 0-2-1.2L14 3h-4l-.5 2.6a7 7 0 0 0-2 1.2l-2.4-1-2 3.4 2 1.6A7 7 0 0 0 5 12c0 .4 0 .8.1 1.2l-2 1.6 2 3.4 2.4-1a7 7 0 0 0 2 1.2L10 21h4l.5-2.6a7 7 0 0 0 2-1.2l2.4 1 2-3.4-2-1.6c.1-.4.1-.8.1-1.2z"/>)svg"},
    {u"help",
     uR"svg(<circle cx="12" cy="12" r="9"/><path d="M9.5 9a2.5 2.5 0 1 1 3.4 2.3c-.8.3-.9 1-.9 1.7"/><circle cx="12" cy="16.6" r=".8" fill="{c}" stroke="none"/>)svg"},
    {u"search",
     uR"svg(<circle cx="11" cy="11" r="7"/><path d="M21 21l-4.5-4.5"/>)svg"},
    {u"warning",
     uR"svg(<path d="M10.3 4.2 2.8 17.5A2 2 0 0 0 4.5 20.5h15a2 2 0 0 0 1.7-3L13.7 4.2a2 2 0 0 0-3.4 0z"/><path d="M12 9v5"/><circle cx="12" cy="17.5" r=".9" fill="{c}" stroke="none"/>)svg"},
    {u"bolt",
     uR"svg(<path d="M13 2 4 14h6l-1 8 9-12h-6z"/>)svg"},
    {u"globe",
     uR"svg(<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18"/>)svg"},
    {u"network",
     uR"svg(<rect x="4" y="4" width="7" height="7" rx="1.5"/><rect x="13" y="13" width="7" height="7" rx="1.5"/><path d="M7.5 11v4a2 2 0 0 0 2 2H13"/>)svg"},
    {u"calculator",
     uR"svg(<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M7 9h.01M11 9h.01M15 9h.01M7 13h10"/>)svg"},
    {u"search_check",
     uR"svg(<circle cx="11" cy="11" r="7"/><path d="M21 21l-4.5-4.5M8.5 11l2 2 3.5-4"/>)svg"},
    {u"monitor",
     uR"svg(<rect x="3" y="5" width="18" height="12" rx="2"/><path d="M2 20h20"/>)svg"},
    {u"cloud",
     uR"svg(<path d="M6 18a4 4 0 0 1 0-8 5 5 0 0 1 9.6-1.5A3.5 3.5 0 0 1 18 18H6z"/>)svg"},
    {u"filter",
     uR"svg(<path d="M4 6h16M7 12h10M10 18h4"/>)svg"},
    {u"chat",
     uR"svg(<path d="M4 4h16v13H7l-3 3z"/>)svg"},
    {u"bell",
     uR"svg(<path d="M12 3a6 6 0 0 1 6 6v3l1.5 3h-15L6 12V9a6 6 0 0 1 6-6z"/><path d="M10 19a2 2 0 0 0 4 0"/>)svg"},
    {u"copy",
     uR"svg(<rect x="9" y="9" width="11" height="11" rx="2"/><path d="M5 15V5h10"/>)svg"},
    {u"check",
     uR"svg(<path d="M5 12l5 5L20 7"/>)svg"},
    {u"lock",
     uR"svg(<rect x="5" y="11" width="14" height="9" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>)svg"},
    {u"play",
     uR"svg(<polygon points="6,4 20,12 6,20" fill="{c}" stroke="none"/>)svg"},
    {u"stop",
     uR"svg(<rect x="5" y="5" width="14" height="14" rx="2.5" fill="{c}" stroke="none"/>)svg"},
    {u"close",
     uR"svg(<path d="M6 6l12 12M18 6L6 18"/>)svg"},
    {u"chevron_down",
     uR"svg(<path d="M7 10l5 5 5-5"/>)svg"},
    {u"dots",
     uR"svg(<circle cx="12" cy="5.5" r="1.4" fill="{c}" stroke="none"/><circle cx="12" cy="12" r="1.4" fill="{c}" stroke="none"/><circle cx="12" cy="18.5" r="1.4" fill="{c}" stroke="none"/>)svg"},
    {u"gear_sliders",
     uR"svg(<path d="M5 7h9M18 7h1M5 12h3M12 12h7M5 17h11M20 17h-1"/><circle cx="16" cy="7" r="2"/><circle cx="10" cy="12" r="2"/><circle cx="18" cy="17" r="2"/>)svg"},
    {u"list",
     uR"svg(<path d="M4 6h16M4 12h16M4 18h16"/>)svg"},
    {u"columns",
     uR"svg(<rect x="4" y="4" width="6" height="16" rx="1.5"/><rect x="14" y="4" width="6" height="9" rx="1.5"/>)svg"},
    {u"dot",
     uR"svg(<circle cx="12" cy="12" r="6" fill="{c}" stroke="none"/>)svg"},
    {u"dot_solid",
     uR"svg(<circle cx="12" cy="12" r="11" fill="{c}" stroke="none"/>)svg"},
}};
// clang-format on

const QLatin1String COLOR_MARKER("{c}");

// Scans the table in order and compares case-sensitively, so `Scan` does not find `scan`. The
// returned view points into a string literal and stays valid for the whole run. The drawing
// functions build their SVG text first, so an unknown name throws before any canvas is allocated.
QStringView body_of(const QString& name) {
    for (const Body& body : BODIES) {
        if (body.name == name) {
            return body.markup;
        }
    }
    throw std::out_of_range("unknown icon: " + name.toStdString());
}

// A transparent premultiplied canvas of device pixels.
QImage blank_canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; without this fill, whatever the glyph leaves
    // uncovered would show garbage.
    image.fill(Qt::transparent);
    return image;
}

// Parses the text and scales the 24-unit view box onto `target`, strokes included. At 18 logical
// pixels the target is 36 wide, a factor of 1.5, so a stroke of 1.8 comes out 2.7 device pixels
// thick.
void render(QPainter& painter, const QString& svg, const QRectF& target) {
    QSvgRenderer renderer(svg.toUtf8());
    renderer.render(&painter, target);
}

QPixmap to_pixmap(const QImage& image) {
    QPixmap result = QPixmap::fromImage(image);
    // Changes only how the pixels are interpreted, not their number: a 36-pixel image now reports
    // a logical width of 18. Setting the ratio on the image before painting would scale the
    // painter as well and double every coordinate.
    result.setDevicePixelRatio(RENDER_SCALE);
    return result;
}

// Treats an empty string like an absent value, so callers can dereference the optional once this
// returns true.
bool given(const std::optional<QString>& colour) {
    return colour.has_value() && !colour->isEmpty();
}

}  // namespace

QStringList names() {
    QStringList result;
    result.reserve(int(BODIES.size()));
    for (const Body& body : BODIES) {
        result.append(body.name.toString());
    }
    return result;
}

// Joins the frame and the tinted shapes. The colour lands in two places: the frame's stroke, which
// outlined shapes inherit, and each marker in the markup, which solid shapes use as their fill.
QString svg_for(const QString& name, const QString& color, double stroke) {
    QString markup = body_of(name).toString();
    markup.replace(COLOR_MARKER, color);
    // Only the opening tag goes through arg(); the markup is appended afterwards, so its text is
    // not scanned for place markers. Passing both values in one arg() call also keeps a percent
    // sequence in the colour from being expanded. QString::number ignores the user's locale, so
    // 1.8 is written with a point, as SVG requires.
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"%1\" "
               "stroke-width=\"%2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">")
               .arg(color, QString::number(stroke)) +
           markup + QStringLiteral("</svg>");
}

QPixmap pixmap(const QString& name, const QString& color, int size, double stroke, bool mirror) {
    const QString svg = svg_for(name, color, stroke);
    const int side = RENDER_SCALE * size;
    QImage image = blank_canvas(side, side);
    {
        // The inner scope ends the painter before the image is converted; the image must not be
        // read while a painter is still active on it.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (mirror) {
            // Together these two calls map x to side - x. With a side of 36, a point at 6 lands on
            // 30 and the glyph still fills the canvas; the scale alone would flip it out of view
            // to the left of 0.
            painter.translate(side, 0);
            painter.scale(-1, 1);
        }
        render(painter, svg, QRectF(0, 0, side, side));
    }
    return to_pixmap(image);
}

QIcon icon(const QString& name, const QString& color, int size, double stroke, bool mirror) {
    return QIcon(pixmap(name, color, size, stroke, mirror));
}

QIcon icon_pad_right(const QString& name, const QString& color, int size, int pad, double stroke, bool mirror) {
    const QString svg = svg_for(name, color, stroke);
    const int side = RENDER_SCALE * size;
    // The pad widens the canvas but not the glyph: size 18 with pad 3 gives 42 x 36 device pixels,
    // of which the glyph takes 36 x 36.
    QImage image = blank_canvas(RENDER_SCALE * (size + pad), side);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const double x0 = mirror ? RENDER_SCALE * pad : 0;
        if (mirror) {
            // Flip within the glyph's own box, which keeps its place.
            painter.translate(x0 + side, 0);
            painter.scale(-1, 1);
            // The three steps map x to 2 * x0 + side - x. With x0 = 6 and side = 36, the left edge
            // 6 goes to 42 and the right edge 42 goes to 6, so the glyph flips while the first 6
            // pixels stay clear.
            painter.translate(-x0, 0);
        }
        render(painter, svg, QRectF(x0, 0, side, side));
    }
    return QIcon(to_pixmap(image));
}

QPixmap checkbox_pixmap(const std::optional<QString>& fill, const QString& border,
                        const std::optional<QString>& tick, int size) {
    const int side = RENDER_SCALE * size;
    QPixmap result(side, side);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        // The tile is inset by one logical pixel on each side to leave room for the border. At
        // size 16 it runs from 2 to 30 on a 32-pixel canvas, and the 2.8-wide pen, centred on that
        // edge, reaches from 0.6 to 31.4 without being clipped.
        const double tile = RENDER_SCALE * (size - 2);
        painter.setBrush(given(fill) ? QBrush(QColor(*fill)) : QBrush(Qt::NoBrush));
        painter.setPen(QPen(QColor(border), 2.8));
        painter.drawRoundedRect(QRectF(2.0, 2.0, tile, tile), 10, 10);
        if (given(tick)) {
            // Fixed points, fitted to the 16-pixel tile.
            painter.setPen(QPen(QColor(*tick), 3.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            const std::array<QPointF, 3> points{QPointF(9.0, 16.8), QPointF(14.0, 21.8), QPointF(23.0, 11.2)};
            painter.drawPolyline(points.data(), int(points.size()));
        }
    }
    // Set after the painter has ended, so the drawing above is in device pixels; see to_pixmap.
    result.setDevicePixelRatio(RENDER_SCALE);
    return result;
}

QPixmap pair_pixmap(const QString& left, const QString& left_color, const QString& right,
                    const QString& right_color, int left_size, int right_size, int gap) {
    const QString left_svg = svg_for(left, left_color);
    const QString right_svg = svg_for(right, right_color, PAIR_RIGHT_STROKE);
    const int width = left_size + gap + right_size;
    // The taller glyph sets the height and the other is centred against it. With the default sizes
    // 14 and 10 and a gap of 4, the canvas is 56 x 28 device pixels, and the right glyph is a
    // 20-pixel square at x = 36, y = 4.
    const int height = std::max(left_size, right_size);
    QImage image = blank_canvas(RENDER_SCALE * width, RENDER_SCALE * height);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Offsets stay fractional: half a logical pixel is a whole device pixel.
        render(painter, left_svg,
               QRectF(0, RENDER_SCALE * ((height - left_size) / 2.0), RENDER_SCALE * left_size,
                      RENDER_SCALE * left_size));
        render(painter, right_svg,
               QRectF(RENDER_SCALE * (left_size + gap), RENDER_SCALE * ((height - right_size) / 2.0),
                      RENDER_SCALE * right_size, RENDER_SCALE * right_size));
    }
    return to_pixmap(image);
}

}  // namespace kestrovan::ui::icons
