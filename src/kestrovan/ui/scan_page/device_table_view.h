// The device table view: whole-row hover for the delegate, a rounded clip
// and an opaque viewport.
//
// Threads: GUI thread only.
#pragma once

#include <QTableView>

#include "kestrovan/ui/device_model/device_delegate.h"

namespace kestrovan::ui {

class _DeviceTableView final : public QTableView, public HoverRowSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(_DeviceTableView)

public:
    explicit _DeviceTableView(QWidget* parent = nullptr);

    // The row of the current model under the pointer, -1 for none; changed
    // only by pointer moves and by leaving the view.
    int hover_row() const override { return _hover_row; }

    void _apply_rounded_mask();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The viewport paints every pixel itself: cells over the rows, its
    // background brush around them. A repaint of the rows therefore never
    // repaints the widgets behind the table.
    void paintEvent(QPaintEvent* event) override;

private:
    // The viewport area the cells cover, empty without rows.
    QRect _cells_rect() const;

    int _hover_row = -1;
};

}  // namespace kestrovan::ui
