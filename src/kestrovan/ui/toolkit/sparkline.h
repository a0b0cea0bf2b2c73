// The toolkit's latency-over-time plot: a blue line through ping latencies,
// oldest on the left, broken where a ping was lost; a centred hint when there
// is nothing to plot. GUI thread only.
#pragma once

#include <optional>

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QString>

class QPainter;
class QPaintEvent;

namespace kestrovan::ui {

// A latency in milliseconds, or absent for a lost ping.
using LatencySample = std::optional<double>;
using LatencySeries = QList<LatencySample>;

// What the plot draws for a series: polylines through runs of two or more
// samples, dots for samples standing alone between losses; `placeholder` when
// the series holds no sample at all (then nothing else).
struct SparkGeometry {
    bool placeholder = false;
    QList<QPolygonF> lines;
    QList<QPointF> dots;
};

// Pure: sample i of N (losses count) at x = left + width * i / max(1, N - 1),
// y = bottom - height * (v - lo) / span, span = hi - lo or 1 when they are equal.
SparkGeometry sparkline_geometry(const QRect& plot, const LatencySeries& values);

class Sparkline final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Sparkline)
public:
    explicit Sparkline(const QString& placeholder = {}, QWidget* parent = nullptr);

    // Takes a copy of the series and repaints.
    void set_values(const LatencySeries& values);
    // The hint drawn as given (the caller translates it).
    void set_placeholder(const QString& text);

    const LatencySeries& values() const { return _values; }
    const QString& placeholder() const { return _placeholder; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void _flush(QPainter& painter, const QPolygonF& segment, const QColor& dot);

    QString _placeholder;
    LatencySeries _values;
};

}  // namespace kestrovan::ui
