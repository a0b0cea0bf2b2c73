#include "kestrovan/ui/scan_page/device_table_view.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>

#include "kestrovan/ui/scan_page/constants.h"

namespace kestrovan::ui {

_DeviceTableView::_DeviceTableView(QWidget* parent) : QTableView(parent) { setMouseTracking(true); }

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
