/*
 * Wraps items into lines with a single pass, _do_layout(), that serves both measuring and placing.
 * Qt asks heightForWidth() for the height a width needs and later calls setGeometry() with the
 * real rectangle; as both run the same pass, the measured height fits the placement.
 */
#include "kestrovan/ui/toolkit/flow_layout.h"

#include <algorithm>

#include "kestrovan/i18n.h"

namespace kestrovan::ui {

FlowLayout::FlowLayout(int spacing) : QLayout(), _spacing(spacing) { setContentsMargins(0, 0, 0, 0); }

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

int FlowLayout::count() const { return static_cast<int>(_items.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= _items.size()) return nullptr;
    return _items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return _do_layout(QRect(0, 0, width, 0), false); }

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _do_layout(rect, true);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

// The largest single width and height among the items, not their sum: one item per line is the
// narrowest arrangement.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    return size;
}

// Example with width 100, spacing 5 and items 40, 50 and 30 wide: the first two start at 0 and 45,
// the third would end at 130 and so starts a new line at 0.
int FlowLayout::_do_layout(const QRect& rect, bool apply_geometry) const {
    const bool rtl = app_is_rtl();
    int x = rect.x();
    int y = rect.y();
    int line_h = 0;
    for (QLayoutItem* item : _items) {
        const QSize hint = item->sizeHint();
        const int w = hint.width();
        const int h = hint.height();
        // The first item of a line never wraps, however wide.
        if (x + w > rect.right() + 1 && line_h > 0) {
            x = rect.x();
            y += line_h + _spacing;
            line_h = 0;
        }
        if (apply_geometry) {
            // Mirrors x within the rectangle: at width 100 a 40 wide first item lands at 60.
            // QRect::right() is one less than the true edge, hence the + 1.
            const int item_x = rtl ? rect.right() + 1 - (x - rect.x()) - w : x;
            item->setGeometry(QRect(QPoint(item_x, y), hint));
        }
        x += w + _spacing;
        line_h = std::max(line_h, h);
    }
    return y + line_h - rect.y();
}

}  // namespace kestrovan::ui
