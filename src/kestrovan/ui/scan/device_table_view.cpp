#include "kestrovan/ui/scan/device_table_view.h"

#include <algorithm>
#include <cmath>

#include <QAbstractProxyModel>
#include <QDataStream>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIODevice>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QRegion>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyleOptionHeaderV2>
#include <QWheelEvent>

#include "kestrovan/ui/scan/constants.h"

namespace kestrovan::ui {

namespace {

// Under a clip that is not one rectangle, as the rounded mask makes it near the
// corners, the raster engine hands a fill of 96 scan lines or more to the
// global thread pool in pieces and waits for them; waking the pool costs more
// than filling a scroll bar or the bare strip beside the columns. Bands of
// fewer lines stay on this thread, and give the same pixels.
constexpr int BAND_LINES = 64;

template <typename Paint>
void for_each_band(const QRect& area, Paint&& paint) {
    for (int y = area.top(); y <= area.bottom(); y += BAND_LINES)
        paint(QRect(area.left(), y, area.width(), std::min(BAND_LINES, area.bottom() - y + 1)));
}

// The whole number of device pixels per pixel where the painter draws onto
// whole device pixels (an integral scale and shift), else 0.
int whole_pixel_scale(const QPainter& painter) {
    const QTransform t = painter.deviceTransform();
    const qreal k = t.m11();
    if (t.type() > QTransform::TxScale || t.m22() != k || k < 1 || k != std::floor(k) || t.dx() != std::floor(t.dx()) ||
        t.dy() != std::floor(t.dy()))
        return 0;
    return int(k);
}

// Runs `paint` once per band of `area`, clipped to it; once, unclipped, where
// `area` is shorter than a band or the bands would not meet on whole device
// pixels.
template <typename Paint>
void paint_in_bands(QPainter* painter, const QRect& area, Paint&& paint) {
    if (area.height() < BAND_LINES || whole_pixel_scale(*painter) == 0) return paint();
    for_each_band(area, [&](const QRect& band) {
        painter->save();
        painter->setClipRect(band, Qt::IntersectClip);
        paint();
        painter->restore();
    });
}

// Fills `bare` with the viewport's background brush, in bands.
void fill_bare(QPainter& painter, const QRegion& bare, const QWidget& port) {
    const QBrush brush = port.palette().brush(port.backgroundRole());
    for (const QRect& r : bare) paint_in_bands(&painter, r, [&] { painter.fillRect(r, brush); });
}

}  // namespace

TableScrollBarStyle::TableScrollBarStyle(QObject* owner) { setParent(owner); }

void TableScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                             QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || !painter)
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const bool every_pixel = _draw_from_groove(*bar, painter, widget);
    if (!every_pixel)
        paint_in_bands(painter, bar->rect, [&] { QProxyStyle::drawComplexControl(control, bar, painter, widget); });
    // An opaque bar repaints alone, without the card and page behind it.
    auto* bar_widget = const_cast<QWidget*>(widget);
    if (!bar_widget || bar_widget->testAttribute(Qt::WA_OpaquePaintEvent) == every_pixel) return;
    bar_widget->setAttribute(Qt::WA_OpaquePaintEvent, every_pixel);
    // What is behind the bar was left out of this paint: paint it again.
    if (!every_pixel) bar_widget->update();
}

bool TableScrollBarStyle::_draw_from_groove(const QStyleOptionSlider& bar, QPainter* painter,
                                            const QWidget* widget) const {
    // Fusion paints the groove first and from nothing but the bar's rectangle,
    // palette and state; the slider and the arrow buttons come after it. An
    // image copied is the same as the painting only onto whole device pixels,
    // at full opacity, blending as painting does.
    const int dpr = whole_pixel_scale(*painter);
    if (baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0 ||
        !(bar.subControls & SC_ScrollBarGroove) || dpr == 0 || painter->opacity() != 1.0 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    QByteArray look;
    {
        QDataStream out(&look, QIODevice::WriteOnly);
        out << bar.rect.size() << dpr << int(bar.orientation) << int(bar.state) << int(bar.direction)
            << int(bar.activeSubControls) << bar.palette.cacheKey() << quintptr(widget);
    }
    if (look != _groove_look) {
        _groove_look = look;
        _groove = QImage(bar.rect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        _groove.setDevicePixelRatio(dpr);
        _groove.fill(Qt::transparent);
        QStyleOptionSlider groove(bar);
        groove.subControls = SC_ScrollBarGroove;
        QPainter p(&_groove);
        p.translate(-bar.rect.topLeft());
        QProxyStyle::drawComplexControl(CC_ScrollBar, &groove, &p, widget);
        p.end();
        ++_groove_renders;
        // Copying the image is the same as painting it only where it covers
        // every pixel.
        for (int y = 0; y < _groove.height() && !_groove.isNull(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(_groove.constScanLine(y));
            if (std::any_of(line, line + _groove.width(), [](QRgb px) { return qAlpha(px) != 255; }))
                _groove = QImage();
        }
        // Opaque, it is copied line by line instead of blended: blending a
        // strip this narrow is mostly masked stores at both its ends.
        if (!_groove.isNull()) _groove.convertTo(QImage::Format_RGB32);
    }
    if (_groove.isNull()) return false;
    for_each_band(bar.rect, [&](const QRect& band) {
        painter->drawImage(band, _groove, QRect(QPoint(0, band.top() - bar.rect.top()) * dpr, band.size() * dpr));
    });
    QStyleOptionSlider rest(bar);
    rest.subControls &= ~SC_ScrollBarGroove;
    const QRect slider = QProxyStyle::subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
    paint_in_bands(painter, slider.height() < BAND_LINES ? QRect() : bar.rect,
                   [&] { QProxyStyle::drawComplexControl(CC_ScrollBar, &rest, painter, widget); });
    return true;
}

DeviceTableHeader::DeviceTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // As the table's own header comes.
    setSectionsClickable(true);
    setHighlightSections(true);
}

bool DeviceTableHeader::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::ScreenChangeInternal:
            _image = QPixmap();
            _image_look.clear();
            _section_sizes.clear();
            break;
        default:
            break;
    }
    return QHeaderView::event(event);
}

QSize DeviceTableHeader::sectionSizeFromContents(int logicalIndex) const {
    const QAbstractItemModel* m = model();
    if (!m || m->headerData(logicalIndex, orientation(), Qt::SizeHintRole).isValid() ||
        m->headerData(logicalIndex, orientation(), Qt::DecorationRole).isValid())
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    // What the base reads besides the style's own metrics.
    QByteArray read;
    {
        QDataStream out(&read, QIODevice::WriteOnly);
        out << int(orientation()) << quintptr(style()) << font() << isSortIndicatorShown() << isEnabled()
            << isActiveWindow() << int(layoutDirection()) << m->headerData(logicalIndex, orientation(), Qt::DisplayRole);
        const QVariant section_font = m->headerData(logicalIndex, orientation(), Qt::FontRole);
        if (section_font.isValid() && section_font.canConvert<QFont>()) out << qvariant_cast<QFont>(section_font);
    }
    if (const auto it = _section_sizes.constFind(logicalIndex); it != _section_sizes.constEnd() && it->first == read)
        return it->second;
    const QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    ++_measures;
    _section_sizes.insert(logicalIndex, {read, size});
    return size;
}

bool DeviceTableHeader::_cacheable() const {
    if (orientation() != Qt::Horizontal || highlightSections() || count() == 0 || !model()) return false;
    const QWidget* port = viewport();
    return port->autoFillBackground() && port->palette().brush(port->backgroundRole()).isOpaque();
}

// The sections QHeaderView::paintEvent paints for the whole viewport, in its order.
std::vector<DeviceTableHeader::Section> DeviceTableHeader::_sections() const {
    std::vector<Section> sections;
    const int n = count();
    const int height = viewport()->height();
    const bool reverse = isRightToLeft();
    int start = visualIndexAt(0), end = visualIndexAt(viewport()->width() - 1);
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
QByteArray DeviceTableHeader::_look(const std::vector<Section>& sections) const {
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
void DeviceTableHeader::_render(const std::vector<Section>& sections) {
    const QWidget* port = viewport();
    const qreal dpr = port->devicePixelRatio();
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
        opt.rect = QRect(last.right() + 1, 0, all.right() - last.right(), all.height());
        style()->drawControl(QStyle::CE_HeaderEmptyArea, &opt, &painter, this);
    }
    ++_renders;
}

void DeviceTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    _painting = rect;
    QHeaderView::paintSection(painter, rect, logicalIndex);
    _painting = QRect();
}

void DeviceTableHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (!_painting.isValid() || option->text.isEmpty()) return;
    QStyleOptionHeader section(*option);
    section.rect = _painting;
    const int room = style()->subElementRect(QStyle::SE_HeaderLabel, &section, this).width();
    const QFontMetricsF metrics(font());
    if (metrics.horizontalAdvance(option->text) > room) option->text = elide_text(metrics, option->text, room);
}

void DeviceTableHeader::paintEvent(QPaintEvent* event) {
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

DeviceTableView::DeviceTableView(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(new DeviceTableHeader(this));
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    // The vertical bar repaints with every change of the row count. Owned by
    // the bar, so it outlives the bar's use of it.
    verticalScrollBar()->setStyle(new TableScrollBarStyle(verticalScrollBar()));
    // The columns' span changes with their sizes, order and count; a resize
    // by hand lays the table out only when it ends.
    const auto follow_columns = [this] { _mask_to_columns(); };
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, follow_columns);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, follow_columns);
    connect(horizontalHeader(), &QHeaderView::sectionCountChanged, this, follow_columns);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, follow_columns);
    // A zero timer times out once the window system's events are handled.
    _prepare_timer.setInterval(0);
    connect(&_prepare_timer, &QTimer::timeout, this, &DeviceTableView::_prepare_slice);
}

void DeviceTableView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    QAbstractItemModel* source = model;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source)) source = proxy->sourceModel();
    if (source != _source) _follow_source(source);
}

void DeviceTableView::_follow_source(QAbstractItemModel* source) {
    for (const auto& link : std::as_const(_source_links)) disconnect(link);
    _source_links.clear();
    _source = source;
    _pending.clear();
    _pending_from = 0;
    _prepare_timer.stop();
    if (!source) return;
    const auto all = [this] { _mark_pending(0, -1); };
    _source_links = {
        connect(source, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex& parent, int first, int last) {
                    if (parent.isValid() || first < 0 || first > int(_pending.size())) return _mark_pending(0, -1);
                    _pending.insert(_pending.begin() + first, size_t(last - first + 1), 1);
                    _mark_pending(first, last);
                }),
        connect(source, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex& parent, int first, int last) {
                    if (parent.isValid() || first < 0 || last >= int(_pending.size())) return _mark_pending(0, -1);
                    _pending.erase(_pending.begin() + first, _pending.begin() + last + 1);
                    _pending_from = std::min(_pending_from, first);
                }),
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& top_left, const QModelIndex& bottom_right) {
                    _mark_pending(top_left.row(), bottom_right.row());
                }),
        connect(source, &QAbstractItemModel::modelReset, this, all),
        connect(source, &QAbstractItemModel::layoutChanged, this, all),
        connect(source, &QAbstractItemModel::rowsMoved, this, all),
        connect(source, &QObject::destroyed, this, [this] { _follow_source(nullptr); }),
    };
    all();
}

void DeviceTableView::_mark_pending(int first, int last) {
    if (!_source) return;
    const int rows = _source->rowCount();
    if (last < 0 || int(_pending.size()) != rows) {
        _pending.assign(size_t(rows), 1);
        first = 0;
    } else {
        first = std::clamp(first, 0, rows);
        std::fill(_pending.begin() + first, _pending.begin() + std::clamp(last + 1, first, rows), 1);
    }
    _pending_from = std::min(_pending_from, first);
    if (_pending_from < rows && !_prepare_timer.isActive()) _prepare_timer.start();
}

void DeviceTableView::_prepare_slice() {
    // Short enough that a key pressed meanwhile waits no longer than this.
    constexpr qint64 SLICE_NS = 2'000'000;
    const auto* delegate = qobject_cast<const DeviceDelegate*>(itemDelegate());
    const int rows = _source ? std::min(int(_pending.size()), _source->rowCount()) : 0;
    if (!delegate) _pending_from = rows;
    QElapsedTimer clock;
    clock.start();
    const int columns = _source ? _source->columnCount() : 0;
    while (_pending_from < rows && clock.nsecsElapsed() < SLICE_NS) {
        const int row = _pending_from++;
        if (!_pending[size_t(row)]) continue;
        _pending[size_t(row)] = 0;
        for (int column = 0; column < columns; ++column) {
            if (!delegate->prepare_cell(_source->index(row, column), font(), viewport())) {
                _pending_from = rows;  // the store is full: painting lays out the rest
                break;
            }
        }
    }
    if (_pending_from >= rows) _prepare_timer.stop();
}

void DeviceTableView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    // Both change what the cells draw: the font, and the isolation of
    // left-to-right texts.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) _mark_pending(0, -1);
}

std::optional<std::pair<int, int>> DeviceTableView::_columns_span() const {
    const QAbstractItemModel* m = model();
    std::optional<std::pair<int, int>> span;
    for (int c = 0; m && c < m->columnCount(rootIndex()); ++c) {
        if (isColumnHidden(c) || columnWidth(c) <= 0) continue;
        const int x = columnViewportPosition(c);
        if (!span) span.emplace(x, x + columnWidth(c));
        span->first = std::min(span->first, x);
        span->second = std::max(span->second, x + columnWidth(c));
    }
    return span;
}

QRect DeviceTableView::_cells_rect() const {
    const QAbstractItemModel* m = model();
    if (!m || m->rowCount(rootIndex()) == 0) return {};
    const auto span = _columns_span();
    if (!span) return {};
    const QHeaderView* rows = verticalHeader();
    return QRect(span->first, -rows->offset(), span->second - span->first, rows->length());
}

void DeviceTableView::_mask_to_columns() {
    QWidget* port = viewport();
    const auto span = _columns_span();
    const QRect columns =
        span ? QRect(span->first, 0, span->second - span->first, port->height()) & port->rect() : QRect();
    // No mask where the columns cover the width, or where there are none.
    const bool covered = columns.isEmpty() || columns.width() >= port->width();
    const QRegion mask = covered ? QRegion() : QRegion(columns);
    const QRegion before = port->mask();
    if (mask == before) return;
    const QRegion shown_before = before.isEmpty() ? QRegion(port->rect()) : before;
    const QRegion shown = mask.isEmpty() ? QRegion(port->rect()) : mask;
    if (mask.isEmpty()) port->clearMask();
    else port->setMask(mask);
    // The viewport paints what the mask uncovers; the view, what it cut off.
    port->update(shown - shown_before);
    update((shown_before - shown).translated(port->geometry().topLeft()));
}

QRegion DeviceTableView::_strip() const {
    const QWidget* port = viewport();
    const QRegion mask = port->mask();
    if (mask.isEmpty()) return {};
    return (QRegion(port->rect()) - mask).translated(port->geometry().topLeft());
}

void DeviceTableView::updateGeometries() {
    QTableView::updateGeometries();
    _mask_to_columns();
}

bool DeviceTableView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Paint: {
            const QRegion bare = static_cast<QPaintEvent*>(event)->region() & _strip();
            if (bare.isEmpty()) break;
            QPainter painter(this);
            fill_bare(painter, bare, *viewport());
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            // The strip is still the viewport's, as far as the pointer goes,
            // and so is a drag that starts there.
            auto* mouse = static_cast<QMouseEvent*>(event);
            const bool in_strip = _strip().contains(mouse->position().toPoint());
            if (!in_strip && !_press_in_strip) break;
            if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
                _press_in_strip = true;
            else if (mouse->buttons() == Qt::NoButton)
                _press_in_strip = false;
            QMouseEvent moved(mouse->type(), viewport()->mapFrom(this, mouse->position()), mouse->scenePosition(),
                              mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers(),
                              mouse->pointingDevice());
            return _hand_to_viewport(event, &moved);
        }
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (!_strip().contains(wheel->position().toPoint())) break;
            QWheelEvent moved(viewport()->mapFrom(this, wheel->position()), wheel->globalPosition(), wheel->pixelDelta(),
                              wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                              wheel->inverted(), wheel->source(), wheel->pointingDevice());
            return _hand_to_viewport(event, &moved);
        }
        default:
            break;
    }
    return QTableView::event(event);
}

bool DeviceTableView::_hand_to_viewport(QEvent* event, QEvent* moved) {
    const bool handled = viewportEvent(moved);
    event->setAccepted(moved->isAccepted());
    return handled;
}

void DeviceTableView::paintEvent(QPaintEvent* event) {
    const QRegion bare = event->region() - _cells_rect();
    if (!bare.isEmpty()) {
        QPainter painter(viewport());
        fill_bare(painter, bare, *viewport());
    }
    QTableView::paintEvent(event);
}

void DeviceTableView::reset() {
    QTableView::reset();
    executeDelayedItemsLayout();
}

void DeviceTableView::mouseMoveEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    if (row != _hover_row) {
        _hover_row = row;
        viewport()->update();
    }
    QTableView::mouseMoveEvent(event);
}

void DeviceTableView::leaveEvent(QEvent* event) {
    if (_hover_row != -1) {
        _hover_row = -1;
        viewport()->update();
    }
    QTableView::leaveEvent(event);
}

void DeviceTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    _apply_rounded_mask();
    _mask_to_columns();
}

void DeviceTableView::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    _apply_rounded_mask();
}

void DeviceTableView::_apply_rounded_mask() {
    const qreal radius = TABLE_RADIUS - 1;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace kestrovan::ui
