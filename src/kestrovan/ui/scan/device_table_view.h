// The device table view: whole-row hover for the delegate, a rounded clip,
// an opaque viewport masked to its columns and a header painted from an image
// while its look holds.
//
// Threads: GUI thread only.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QTableView>
#include <QTimer>

#include "kestrovan/ui/scan/device_delegate.h"

namespace kestrovan::ui {

// The horizontal header of the device table. Every layout change of the rows
// (each search keystroke) repaints a header; its titles rarely change. It paints
// its sections once into an image and copies that while everything the
// sections show (geometry, texts, states, palette, fonts, style) stays the same.
// Falls back to the plain painting where the image could differ from it: a
// viewport that is not filled opaquely, or highlighted sections.
class DeviceTableHeader final : public QHeaderView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceTableHeader)

public:
    explicit DeviceTableHeader(QWidget* parent = nullptr);

    // Paintings of the sections into the image, for tests.
    int renders() const { return _renders; }
    // Sizes measured by the style, for tests.
    int measures() const { return _measures; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A title wider than its section is drawn elided with "…", measured in
    // the header's font; the whole title is the section's tool tip.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
    bool event(QEvent* event) override;
    // Every reset of the model (each grouped rebuild) asks the header for its
    // size again, which measures every title; the size of a section is kept
    // while its title, fonts, style and states hold.
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    struct Section {
        int logical;
        QRect rect;
    };
    bool _cacheable() const;
    std::vector<Section> _sections() const;
    QByteArray _look(const std::vector<Section>& sections) const;
    void _render(const std::vector<Section>& sections);

    mutable QRect _painting;  // the section paintSection paints, else null
    QPixmap _image;
    QByteArray _image_look;
    int _renders = 0;
    mutable QHash<int, std::pair<QByteArray, QSize>> _section_sizes;  // by logical index: what it read, the size
    mutable int _measures = 0;
};

// The desktop style, which the program keeps as its own, for the table's
// vertical scroll bar: the bar repaints with every change of the row count.
// Tall fills are painted in bands of scan lines, so that the rounded mask's
// clip does not send them to the thread pool. Under Fusion the groove, the
// bar's tallest part, is painted once into an image and copied while the
// bar's size, state and palette hold; the slider and arrows are painted over
// it as the style paints them. The pixels are the style's own. While they
// cover every pixel, the bar is marked opaque, so that its repaint leaves the
// card and page behind it alone.
class TableScrollBarStyle final : public QProxyStyle {
    Q_OBJECT

public:
    explicit TableScrollBarStyle(QObject* owner);
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

    // Paintings of the groove into the image, for tests.
    int groove_renders() const { return _groove_renders; }

private:
    bool _draw_from_groove(const QStyleOptionSlider& bar, QPainter* painter, const QWidget* widget) const;

    mutable QImage _groove;
    mutable QByteArray _groove_look;
    mutable int _groove_renders = 0;
};

class DeviceTableView final : public QTableView, public HoverRowSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceTableView)

public:
    explicit DeviceTableView(QWidget* parent = nullptr);

    // The row of the current model under the pointer, -1 for none; changed
    // only by pointer moves and by leaving the view.
    int hover_row() const override { return _hover_row; }

    void _apply_rounded_mask();

    // Lays the rows out at once: the base defers it to a timer, after the
    // repaint the reset asked for, so every reset (each grouped rebuild)
    // would paint the table twice.
    void reset() override;

    // Also follows the model under the proxies: the texts of its new and
    // changed rows are laid out while the event loop is idle, in slices of a
    // few milliseconds, so that a search or sort that brings rows into view
    // does not lay them out in its own repaint.
    void setModel(QAbstractItemModel* model) override;
    // True while rows wait for their texts to be laid out.
    bool texts_pending() const { return _prepare_timer.isActive(); }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The viewport paints every pixel inside its mask itself: cells over the
    // rows, its background brush below them. A repaint of the rows therefore
    // never repaints the widgets behind the table.
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The view's own events: it paints the strip the viewport's mask leaves
    // out, and hands the pointer's events there to the viewport.
    bool event(QEvent* event) override;
    void updateGeometries() override;

private:
    // The viewport's x range [first, second) the visible columns cover;
    // none without a visible column that has a width.
    std::optional<std::pair<int, int>> _columns_span() const;
    // The viewport area the cells cover, empty without rows.
    QRect _cells_rect() const;
    // Where the columns leave part of the viewport's width bare, masks the
    // viewport to the columns: a repaint of the rows then leaves the bare strip
    // beside them alone, which the view itself paints in the viewport's brush.
    void _mask_to_columns();
    // The bare strip beside the columns, in the view's coordinates.
    QRegion _strip() const;
    // Hands `moved`, the view's `event` in the viewport's coordinates, to the
    // viewport's handling; `event` is accepted as `moved` is.
    bool _hand_to_viewport(QEvent* event, QEvent* moved);

    // The model under every proxy, whose rows the texts come from.
    void _follow_source(QAbstractItemModel* source);
    // Rows first..last (of the source) wait to be laid out; -1 for last: all.
    void _mark_pending(int first, int last);
    // Lays out pending rows for up to a slice's time.
    void _prepare_slice();

    int _hover_row = -1;
    bool _press_in_strip = false;  // the pointer's buttons went down over the strip
    QPointer<QAbstractItemModel> _source;
    QList<QMetaObject::Connection> _source_links;
    std::vector<char> _pending;  // by source row
    int _pending_from = 0;       // no row before it is pending
    QTimer _prepare_timer;
};

}  // namespace kestrovan::ui
