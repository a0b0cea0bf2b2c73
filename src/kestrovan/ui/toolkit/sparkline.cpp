/*
 * Turns a series of latencies, with gaps for lost pings, into lines and dots and paints them.
 * sparkline_geometry only computes, and paintEvent draws its result, worked out anew at each
 * paint. The vertical scale runs from the smallest to the largest value in the series, so one new
 * extreme rescales the whole graph.
 */
#include "kestrovan/ui/toolkit/sparkline.h"

#include <algorithm>

#include <QPainter>
#include <QPen>

#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {

namespace {

constexpr int SPARK_PLOT_H = 72;  // plot height, px
constexpr int SPARK_PAD = 10;     // plot inset from each edge, px

constexpr double kDotRadius = 2.0;
constexpr double kLineWidth = 2.0;
}  // namespace

SparkGeometry sparkline_geometry(const QRect& plot, const LatencySeries& values) {
    SparkGeometry g;
    std::optional<double> lo, hi;
    for (const auto& v : values) {
        if (!v) continue;
        lo = lo ? std::min(*lo, *v) : *v;
        hi = hi ? std::max(*hi, *v) : *v;
    }
    // An empty series, or one of lost pings only, has no scale to draw on.
    if (!lo) {
        g.placeholder = true;
        return g;
    }
    // Equal values would divide by zero; with a span of 1.0 they lie flat on the bottom line.
    const double span = *hi == *lo ? 1.0 : *hi - *lo;
    // At least 1, since a single value would otherwise give 0 / 0 for x.
    const double last = std::max<qsizetype>(1, values.size() - 1);
    QPolygonF segment;
    const auto flush = [&] {
        // The series 5, lost, 7, 8 gives a dot for the 5 and a line of two points.
        if (segment.size() >= 2) g.lines.append(segment);
        else if (segment.size() == 1) g.dots.append(segment.first());
        segment.clear();
    };
    for (qsizetype i = 0; i < values.size(); ++i) {
        const auto& v = values[i];
        if (!v) {
            flush();
            continue;
        }
        // The index counts lost pings too, so a gap keeps its width. With left 10, width 200,
        // bottom 81 and height 72, the values 10, 20, 30 land on (10, 81), (110, 45) and (210, 9).
        const double x = plot.left() + plot.width() * static_cast<double>(i) / last;
        const double y = plot.bottom() - plot.height() * (*v - *lo) / span;
        segment.append(QPointF(x, y));
    }
    // A run that reaches the end of the series has no lost ping after it to close it.
    flush();
    return g;
}

Sparkline::Sparkline(const QString& placeholder, QWidget* parent) : QFrame(parent), _placeholder(placeholder) {
    setObjectName(QStringLiteral("pingWatchSpark"));
    setFixedHeight(SPARK_PLOT_H + 2 * SPARK_PAD);
}

void Sparkline::set_values(const LatencySeries& values) {
    _values = values;
    update();
}

void Sparkline::set_placeholder(const QString& text) {
    _placeholder = text;
    update();
}

void Sparkline::_flush(QPainter& painter, const QPolygonF& segment, const QColor& dot) {
    if (segment.size() >= 2) {
        painter.drawPolyline(segment);
    } else if (segment.size() == 1) {
        painter.setBrush(dot);
        painter.drawEllipse(segment.first(), kDotRadius, kDotRadius);
        painter.setBrush(Qt::NoBrush);
    }
}

void Sparkline::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRect plot = rect().adjusted(SPARK_PAD, SPARK_PAD, -SPARK_PAD, -SPARK_PAD);
    const SparkGeometry g = sparkline_geometry(plot, _values);
    if (g.placeholder) {
        p.setPen(token_color(QStringLiteral("muted")));
        p.drawText(plot, Qt::AlignCenter, _placeholder);
        return;
    }
    const QColor blue = token_color(QStringLiteral("blue"));
    QPen pen(blue);
    pen.setWidthF(kLineWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (const auto& line : g.lines) _flush(p, line, blue);
    for (const auto& dot : g.dots) _flush(p, QPolygonF{dot}, blue);
}

}  // namespace kestrovan::ui
