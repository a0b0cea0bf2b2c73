#include "kestrovan/ui/scan_page/device_table_view.h"

#include <algorithm>
#include <limits>

#include <QHeaderView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "kestrovan/ui/scan_page/constants.h"

namespace kestrovan::ui {

_DeviceTableView::_DeviceTableView(QWidget* parent) : QTableView(parent) {
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
}

QRect _DeviceTableView::_cells_rect() const {
    const QAbstractItemModel* m = model();
    if (!m || m->rowCount(rootIndex()) == 0) return {};
    int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
    for (int c = 0; c < m->columnCount(rootIndex()); ++c) {
        if (isColumnHidden(c) || columnWidth(c) <= 0) continue;
        const int x = columnViewportPosition(c);
        left = std::min(left, x);
        right = std::max(right, x + columnWidth(c));
    }
    if (left >= right) return {};
    const QHeaderView* rows = verticalHeader();
    return QRect(QPoint(left, -rows->offset()), QPoint(right - 1, rows->length() - rows->offset() - 1));
}

void _DeviceTableView::paintEvent(QPaintEvent* event) {
    const QRegion bare = event->region() - _cells_rect();
    if (!bare.isEmpty()) {
        QPainter painter(viewport());
        const QBrush brush = viewport()->palette().brush(viewport()->backgroundRole());
        for (const QRect& r : bare) painter.fillRect(r, brush);
    }
    QTableView::paintEvent(event);
}

void _DeviceTableView::mouseMoveEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    if (row != _hover_row) {
        _hover_row = row;
        viewport()->update();
    }
    QTableView::mouseMoveEvent(event);
}

void _DeviceTableView::leaveEvent(QEvent* event) {
    if (_hover_row != -1) {
        _hover_row = -1;
        viewport()->update();
    }
    QTableView::leaveEvent(event);
}

void _DeviceTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    _apply_rounded_mask();
}

void _DeviceTableView::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    _apply_rounded_mask();
}

void _DeviceTableView::_apply_rounded_mask() {
    const qreal radius = _TABLE_RADIUS - 1;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace kestrovan::ui
