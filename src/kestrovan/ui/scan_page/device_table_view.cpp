/*
 * Paints the table's header from a cached image, and keeps the table's body opaque, aware of the
 * hovered row and clipped to rounded corners. A cacheable header paint collects the sections in
 * view, serialises what their look depends on, and renders the image again only when those bytes
 * have changed. The view switches off its viewport's automatic background, so its own paintEvent
 * fills the area around the cells. Pointer events keep the hover row current, while resize and
 * show events renew the mask.
 */
#include "kestrovan/ui/scan_page/device_table_view.h"

#include <algorithm>
#include <limits>

#include <QDataStream>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIODevice>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QStyleOptionHeaderV2>

#include "kestrovan/ui/scan_page/constants.h"

namespace kestrovan::ui {

_DeviceTableHeader::_DeviceTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // As the table's own header comes.
    setSectionsClickable(true);
    // While highlighting is on, _cacheable answers false and the base class paints, so the image
    // comes into use only once a caller turns highlighting off.
    setHighlightSections(true);
}

bool _DeviceTableHeader::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::LayoutDirectionChange:
            // Dropped whatever the look bytes would say: they record the style only by its
            // address, which a later style could reuse. The next cacheable paint then renders
            // afresh.
            _image = QPixmap();
            _image_look.clear();
            break;
        default:
            break;
    }
    return QHeaderView::event(event);
}

bool _DeviceTableHeader::_cacheable() const {
    if (orientation() != Qt::Horizontal || highlightSections() || count() == 0 || !model()) return false;
    const QWidget* port = viewport();
    // The image starts from a fill with this brush, so the brush must be opaque; a translucent one
    // would need the pixels behind the header.
    return port->autoFillBackground() && port->palette().brush(port->backgroundRole()).isOpaque();
}

// The sections QHeaderView::paintEvent paints for the whole viewport, in its order.
std::vector<_DeviceTableHeader::Section> _DeviceTableHeader::_sections() const {
    std::vector<Section> sections;
    const int n = count();
    const int height = viewport()->height();
    const bool reverse = isRightToLeft();
    int start = visualIndexAt(0), end = visualIndexAt(viewport()->width() - 1);
    // A result of -1 means that the edge lies beyond the sections. Take three sections 300 px wide
    // in all, in a 500 px viewport: left to right, end turns from -1 into 2; right to left, start
    // turns from -1 into 2 and end is 0, and the swap below restores the order 0 to 2.
    if (start == -1) start = reverse ? n - 1 : 0;
    if (end == -1) end = reverse ? 0 : n - 1;
    if (start > end) std::swap(start, end);
    for (int i = start; i <= end; ++i) {
        const int logical = logicalIndex(i);
        if (isSectionHidden(logical)) continue;
        sections.push_back({logical, QRect(sectionViewportPosition(logical) + (reverse ? 1 : 0), 0,
                                           sectionSize(logical), height)});
    }
    return sections;
}

// Everything the painting of the sections reads.
QByteArray _DeviceTableHeader::_look(const std::vector<Section>& sections) const {
    // These bytes alone decide whether the image is still valid. Anything new that changes how a
    // section is painted must be written here too, or the header keeps showing the old image.
    QByteArray look;
    QDataStream out(&look, QIODevice::WriteOnly);
    const QWidget* port = viewport();
    out << port->size() << port->devicePixelRatio() << int(layoutDirection())
        << int(QGuiApplication::layoutDirection()) << quintptr(style())
        << palette().cacheKey() << port->palette().cacheKey() << font() << port->font();
    for (const Section& s : sections) {
        QStyleOptionHeaderV2 opt;
        initStyleOption(&opt);
        initStyleOptionForIndex(&opt, s.logical);
        out << s.logical << s.rect << quint32(opt.state) << opt.text << opt.icon.cacheKey()
            << int(opt.textAlignment) << int(opt.iconAlignment) << int(opt.sortIndicator) << int(opt.position)
            << int(opt.selectedPosition) << int(opt.textElideMode) << opt.palette.brush(QPalette::ButtonText)
            << opt.palette.brush(QPalette::Button) << opt.palette.brush(QPalette::Window);
        const QVariant section_font = model()->headerData(s.logical, orientation(), Qt::FontRole);
        if (section_font.isValid() && section_font.canConvert<QFont>()) out << qvariant_cast<QFont>(section_font);
    }
    return look;
}

// Paints as QHeaderView::paintEvent does, on the viewport's opaque fill.
void _DeviceTableHeader::_render(const std::vector<Section>& sections) {
    const QWidget* port = viewport();
    const qreal dpr = port->devicePixelRatio();
    // Sized in device pixels: a 600 x 30 viewport at a ratio of 1.5 needs 900 x 45. Setting the
    // ratio on the pixmap lets the painting below go on in logical coordinates.
    _image = QPixmap(port->size() * dpr);
    _image.setDevicePixelRatio(dpr);
    const QBrush fill = port->palette().brush(port->backgroundRole());
    QPainter painter(&_image);
    painter.fillRect(port->rect(), fill);
    // The state a painter on the viewport starts with: the application's
    // direction, the viewport's font, text colour and background.
    painter.setLayoutDirection(QGuiApplication::layoutDirection());
    painter.setFont(port->font());
    painter.setPen(port->palette().color(port->foregroundRole()));
    painter.setBackground(fill);
    QRect last;
    for (const Section& s : sections) {
        // Saved and restored around each section so that one section's own font does not carry
        // over to the next.
        painter.save();
        const QVariant section_font = model()->headerData(s.logical, orientation(), Qt::FontRole);
        if (section_font.isValid() && section_font.canConvert<QFont>()) painter.setFont(qvariant_cast<QFont>(section_font));
        paintSection(&painter, s.rect, s.logical);
        painter.restore();
        last = s.rect;
    }
    const QRect all = port->rect();
    QStyleOption opt;
    opt.initFrom(this);
    opt.state |= QStyle::State_Horizontal;
    if (isRightToLeft()) {
        if (last.left() > all.left()) {
            opt.rect = QRect(all.left(), 0, last.left() - all.left(), all.height());
            style()->drawControl(QStyle::CE_HeaderEmptyArea, &opt, &painter, this);
        }
    } else if (last.right() < all.right()) {
        // QRect's right edge is inclusive: with the last section ending at 299 in a 500 px
        // viewport, the empty area starts at 300 and is 499 - 299 = 200 px wide.
        opt.rect = QRect(last.right() + 1, 0, all.right() - last.right(), all.height());
        style()->drawControl(QStyle::CE_HeaderEmptyArea, &opt, &painter, this);
    }
    ++_renders;
}

void _DeviceTableHeader::paintEvent(QPaintEvent* event) {
    if (!_cacheable()) {
        _image = QPixmap();
        _image_look.clear();
        QHeaderView::paintEvent(event);
        return;
    }
    const std::vector<Section> sections = _sections();
    QByteArray look = _look(sections);
    if (_image.isNull() || look != _image_look) {
        _render(sections);
        _image_look = std::move(look);
    }
    QPainter painter(viewport());
    painter.drawPixmap(0, 0, _image);
}

_DeviceTableView::_DeviceTableView(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(new _DeviceTableHeader(this));
    // Without tracking, move events arrive only while a button is held, and the hover row would
    // not follow the pointer.
    setMouseTracking(true);
    // Promises Qt that each paint covers its whole region. Nothing clears the viewport beforehand,
    // so paintEvent has to fill whatever the cells leave bare.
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
    // With no visible column the two start values remain, left above right, and the area counts as
    // empty.
    if (left >= right) return {};
    const QHeaderView* rows = verticalHeader();
    // Both corners are inclusive, hence the -1 terms. Rows 3800 px long scrolled by 100 px span y
    // = -100 to 3699.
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

void _DeviceTableView::reset() {
    QTableView::reset();
    // Runs a layout left pending by the reset now, not when the event loop gets to it, so geometry
    // read right after a reset is current.
    executeDelayedItemsLayout();
}

void _DeviceTableView::mouseMoveEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    // Repaints only when the row changes, not on every move within it. The whole viewport is
    // updated, which covers both the row left and the row entered; a point below the last row
    // gives -1.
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
    // The radius is 12 - 1 = 11 px. The mask is a fixed region that does not grow with the widget,
    // so it has to be rebuilt for each new size.
    const qreal radius = _TABLE_RADIUS - 1;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace kestrovan::ui
