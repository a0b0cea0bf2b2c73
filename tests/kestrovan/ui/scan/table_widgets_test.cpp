// The device table view's hover and clip, the progress line's sweep and the
// table card's geometry.
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <QVBoxLayout>

#include "kestrovan/ui/scan/constants.h"
#include "kestrovan/ui/scan/device_delegate.h"
#include "kestrovan/ui/scan/device_filter_proxy.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/scan_progress.h"
#include "table_fixtures.h"

namespace kestrovan::ui {
namespace {

using test_rows::dev;

// Counts paint events of the watched viewport that repaint all it shows (its
// mask, where it has one); Qt's own hover tracking repaints single cells,
// which are not counted.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            const auto* w = static_cast<QWidget*>(o);
            const QRect shown = w->mask().isEmpty() ? w->rect() : w->mask().boundingRect();
            paints += static_cast<QPaintEvent*>(e)->rect() == shown;
        }
        return false;
    }
};

void move_to(QWidget* viewport, QPoint p) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), viewport->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

TEST(DeviceTableView, HoverRowTransitionsAndRepaints) {
    DeviceTableModel model;
    for (int i = 1; i <= 3; ++i) model.add_device(dev("10.0.0." + QString::number(i)));
    DeviceTableView view;
    view.setModel(&model);
    view.verticalHeader()->hide();
    view.verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    view.resize(600, 300);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.hover_row(), -1);
    EXPECT_TRUE(view.hasMouseTracking());

    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    const auto settle = [&] {
        counter.paints = 0;
        QApplication::processEvents();
        return counter.paints;
    };
    settle();
    const int x0 = view.columnViewportPosition(0) + 5, x1 = view.columnViewportPosition(3) + 5;
    const struct {
        const char* step;
        QPoint at;
        int row;
        int repaints;
    } steps[] = {
        {"onto row 1", {x0, ROW_HEIGHT + 5}, 1, 1},
        {"across row 1", {x1, ROW_HEIGHT + 20}, 1, 0},
        {"onto row 2", {x1, 2 * ROW_HEIGHT + 5}, 2, 1},
        {"below the rows", {x0, 3 * ROW_HEIGHT + 30}, -1, 1},
        {"onto row 0", {x0, 5}, 0, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        move_to(view.viewport(), s.at);
        EXPECT_EQ(view.hover_row(), s.row);
        EXPECT_EQ(settle(), s.repaints);
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(view.hover_row(), -1);
    EXPECT_EQ(settle(), 1);
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(settle(), 0);
}

// A model whose every change is a reset, as the grouping proxy's are.
class ResettingModel final : public QAbstractTableModel {
public:
    int rows = 0;
    QColor background;  // of every cell, where valid
    void set_rows(int n) {
        beginResetModel();
        rows = n;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::BackgroundRole && background.isValid()) return QBrush(background);
        return role == Qt::DisplayRole ? QVariant(index.row() * 10 + index.column()) : QVariant();
    }
};

// A reset paints the table once, with the new rows laid out.
TEST(DeviceTableView, AResetPaintsTheTableOnce) {
    ResettingModel model;
    model.rows = 40;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new DeviceTableView;
    layout->addWidget(view);
    view->setModel(&model);
    view->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    window.resize(600, 300);
    window.show();
    QApplication::processEvents();
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    for (int rows : {3, 40, 2}) {
        SCOPED_TRACE(rows);
        counter.paints = 0;
        model.set_rows(rows);
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        EXPECT_EQ(counter.paints, 1);
        EXPECT_EQ(view->verticalScrollBar()->isVisible(), rows == 40);
    }
}

// With rows but no column that has a width (every column hidden, or all of
// zero width), the cells cover nothing: the viewport is left whole, unmasked,
// and paints its background brush everywhere.
TEST(DeviceTableView, NoColumnWithAWidthLeavesTheViewportWhole) {
    DeviceTableModel model;
    model.add_device(dev("10.0.0.1", "AA:00:00:00:00:01", "Sonos"));
    model.add_device(dev("10.0.0.2", "AA:00:00:00:00:02", "Axis"));
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "zero width");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new DeviceTableView;
        layout->addWidget(view);
        view->setModel(&model);
        view->horizontalHeader()->setMinimumSectionSize(0);
        for (int c = 0; c < COLUMN_COUNT; ++c) {
            if (hidden) view->setColumnHidden(c, true);
            else view->setColumnWidth(c, 0);
        }
        window.resize(400, 300);
        window.show();
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        QWidget* port = view->viewport();
        EXPECT_TRUE(port->mask().isEmpty());
        const QImage shot = port->grab().toImage();
        const QColor ground = port->palette().color(port->backgroundRole());
        for (const QPoint p : {QPoint(1, 1), QPoint(port->width() / 2, 20), QPoint(port->width() - 2, port->height() - 2)})
            EXPECT_EQ(shot.pixelColor(p * shot.devicePixelRatio()).rgb(), ground.rgb()) << p.x() << "," << p.y();
    }
}

// Columns narrower than the view: the viewport is masked to them, the view
// paints the strip beside them in the viewport's brush, the pointer over the
// strip still reaches the table, and a change of the rows repaints the
// columns alone. In both directions.
TEST(DeviceTableView, ColumnsNarrowerThanTheViewLeaveTheStripAlone) {
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        ResettingModel model;
        model.rows = 40;
        model.background = QColor(0, 0, 200);
        QWidget window;
        window.setObjectName("host");
        window.setStyleSheet("QWidget#host { background: rgb(255, 0, 255); }");  // would show through a hole
        window.setLayoutDirection(direction);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new DeviceTableView;
        layout->addWidget(view);
        view->setItemDelegate(new DeviceDelegate(view));
        view->setModel(&model);
        view->verticalHeader()->hide();
        view->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
        window.resize(600, 300);
        window.show();
        QApplication::processEvents();
        const QColor ground = view->viewport()->palette().color(view->viewport()->backgroundRole());
        ASSERT_NE(ground, QColor(255, 0, 255));
        ASSERT_NE(ground, model.background);

        QWidget* port = view->viewport();
        const bool rtl = direction == Qt::RightToLeft;
        const auto columns = [&] {
            const int w = view->horizontalHeader()->length();
            return QRect(rtl ? port->width() - w : 0, 0, w, port->height());
        };
        ASSERT_LT(view->horizontalHeader()->length(), port->width());
        EXPECT_EQ(port->mask(), QRegion(columns()));
        const auto screen_at = [&](QPoint in_port) {
            QApplication::processEvents();
            const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
            return shot.pixelColor(port->mapTo(&window, in_port));
        };
        const QPoint in_strip(rtl ? 20 : port->width() - 20, 100);
        const QPoint in_cells(columns().center().x(), 100);
        EXPECT_EQ(screen_at(in_strip), ground);
        EXPECT_EQ(screen_at(in_cells), model.background);
        EXPECT_EQ(window.childAt(port->mapTo(&window, in_strip)), view);  // the strip is the view's own
        EXPECT_EQ(window.childAt(port->mapTo(&window, in_cells)), port);

        // A reset repaints the viewport within the columns, and not the view.
        struct Paints final : QObject {
            QRegion region;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
                return false;
            }
        } port_paints, view_paints;
        port->installEventFilter(&port_paints);
        view->installEventFilter(&view_paints);
        model.set_rows(30);
        QApplication::processEvents();
        EXPECT_EQ(port_paints.region.boundingRect(), columns());  // less the rounded corners
        EXPECT_TRUE(view_paints.region.isEmpty());

        // The pointer over the strip: the wheel scrolls the rows, and a move
        // from a row into the strip is a move over no row.
        const QPointF strip_at = port->mapTo(view, QPointF(in_strip));
        QWheelEvent wheel(strip_at, view->mapToGlobal(strip_at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        EXPECT_TRUE(wheel.isAccepted());
        EXPECT_GT(view->verticalScrollBar()->value(), 0);
        move_to(port, in_cells);
        EXPECT_GE(view->hover_row(), 0);
        QMouseEvent move(QEvent::MouseMove, strip_at, view->mapToGlobal(strip_at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        EXPECT_EQ(view->hover_row(), -1);

        // Columns that come to fill the width lift the mask; narrowed again,
        // the strip returns and shows the brush, not the cells it had.
        view->setColumnWidth(1, 500);
        QApplication::processEvents();
        EXPECT_TRUE(port->mask().isEmpty());
        EXPECT_EQ(screen_at(in_strip), model.background);
        view->setColumnWidth(1, 100);
        EXPECT_EQ(port->mask(), QRegion(columns()));
        EXPECT_EQ(screen_at(in_strip), ground);
        EXPECT_EQ(screen_at(in_cells), model.background);
        port->removeEventFilter(&port_paints);
        view->removeEventFilter(&view_paints);
    }
}

void run_until_laid_out(const DeviceTableView& view) {
    for (int i = 0; i < 10000 && view.texts_pending(); ++i) QApplication::processEvents();
    ASSERT_FALSE(view.texts_pending());
}

// The texts of new and changed rows are laid out while idle, under the very
// keys a paint looks them up by: painting every row afterwards, in either
// direction, lays out nothing more.
TEST(DeviceTableView, IdleLaysOutEveryTextAPaintDraws) {
    DeviceTableModel model;
    DeviceFilterProxy filter;
    filter.setSourceModel(&model);
    filter.sort(COL_VENDOR, Qt::DescendingOrder);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new DeviceTableView;
    auto* delegate = new DeviceDelegate(view);
    view->setItemDelegate(delegate);
    view->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    layout->addWidget(view);
    view->setModel(&filter);
    window.resize(1400, 40 * ROW_HEIGHT);  // every row in view
    const auto settled_count = [&] {
        run_until_laid_out(*view);
        return delegate->laid_out_count();
    };
    const auto painted_count = [&] {
        window.grab();
        return delegate->laid_out_count();
    };
    std::vector<DeviceRef> rows;
    for (int i = 0; i < 12; ++i) {
        // Enriched and pending rows, a conflict's bolder address, slow and fast replies.
        auto d = dev(QStringLiteral("10.0.0.%1").arg(i + 1), QStringLiteral("AA:BB:CC:00:00:%1").arg(i, 2, 10, QChar('0')),
                     i % 2 ? QStringLiteral("Sonos, Inc.") : QStringLiteral("Crestron Electronics"),
                     i % 3 ? QStringLiteral("host-%1").arg(i) : QString(), i % 4 ? std::optional(i * 70.0) : std::nullopt,
                     i == 5 ? status::CONFLICT : status::ONLINE, i % 2 ? QStringLiteral("Speaker") : QString(),
                     i % 3 ? std::vector<int>{80, 443} : std::vector<int>{});
        d->enriched = i % 5 != 0;
        rows.push_back(d);
    }
    for (const auto& d : rows) model.add_device(d);
    window.show();
    QApplication::processEvents();
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction);
        QApplication::setLayoutDirection(direction);
        const qsizetype laid = settled_count();
        EXPECT_GT(laid, 40);
        EXPECT_EQ(painted_count(), laid);
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);

    // A replaced row, a row inserted in the middle of the order and a larger view font.
    auto changed = std::make_shared<DeviceEntry>(*rows[3]);
    changed->hostname = QStringLiteral("renamed");  // fits its column: one text, not an elided one too
    changed->latency_ms = 612.5;
    model.update_device(3, changed);
    EXPECT_TRUE(view->texts_pending());
    const qsizetype before = delegate->laid_out_count();
    EXPECT_EQ(settled_count(), before + 2);
    EXPECT_EQ(painted_count(), before + 2);
    model.add_device(dev("10.0.0.200", "AA:BB:CC:00:02:00", "Axis Communications AB", "cam-lobby", 4.0));
    EXPECT_EQ(painted_count(), settled_count());
    QFont bigger = view->font();
    bigger.setPixelSize(19);
    view->setFont(bigger);
    EXPECT_EQ(painted_count(), settled_count());
}

TEST(DeviceTableView, RoundedClipFollowsTheSize) {
    QWidget host;
    host.resize(600, 400);
    auto& view = *new DeviceTableView(&host);
    view.resize(400, 300);
    host.show();
    QApplication::processEvents();
    for (QSize size : {QSize(400, 300), QSize(250, 120)}) {
        SCOPED_TRACE(size.width());
        view.resize(size);
        QApplication::processEvents();
        const QRegion mask = view.mask();
        const int w = size.width(), h = size.height();
        EXPECT_EQ(mask.boundingRect(), QRect(0, 0, w, h));
        // Corners cut on whole pixels, radius 11; edges and centre kept.
        for (QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(2, 2)})
            EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
        for (QPoint inside : {QPoint(11, 0), QPoint(0, 11), QPoint(w - 12, 0), QPoint(w / 2, h / 2), QPoint(4, 4),
                              QPoint(w / 2, h - 1)})
            EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
    }
}

TEST(ScanProgressLine, SegmentAndSweepPerWidth) {
    const struct {
        int width, seg, from, to;
    } cases[] = {{0, 1, -1, 4}, {1, 1, -1, 4}, {10, 4, -4, 15}, {30, 10, -11, 38},
                 {50, 18, -20, 68}, {200, 70, -77, 266}, {1000, 350, -385, 1330}};
    ScanProgressLine line;
    EXPECT_EQ(line.objectName(), "scanProgressTrack");
    EXPECT_EQ(line.segment()->objectName(), "scanProgressSeg");
    EXPECT_EQ(line.height(), PROGRESS_H);
    EXPECT_TRUE(line.isHidden());
    EXPECT_EQ(line.animation()->duration(), 1100);
    EXPECT_EQ(line.animation()->loopCount(), -1);
    EXPECT_EQ(line.animation()->parent(), &line);
    EXPECT_EQ(line.animation()->propertyName(), "pos");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        line.resize(c.width, PROGRESS_H);
        line._reconfigure();
        EXPECT_EQ(line.segment()->geometry(), QRect(0, 0, c.seg, PROGRESS_H));
        EXPECT_EQ(line.animation()->startValue().toPoint(), QPoint(c.from, 0));
        EXPECT_EQ(line.animation()->endValue().toPoint(), QPoint(c.to, 0));
    }
}

TEST(ScanProgressLine, ResizeRestartsARunningSweepOnly) {
    QWidget host;
    host.resize(1200, 100);
    auto* line = new ScanProgressLine(&host);
    line->resize(200, PROGRESS_H);
    host.show();
    line->start();
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->animation()->state(), QAbstractAnimation::Running);
    line->animation()->setCurrentTime(600);
    line->resize(1000, PROGRESS_H);
    EXPECT_EQ(line->animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(line->animation()->currentTime(), 0);
    EXPECT_EQ(line->animation()->endValue().toPoint(), QPoint(1330, 0));
    line->stop();
    EXPECT_TRUE(line->isHidden());
    line->resize(30, PROGRESS_H);
    EXPECT_EQ(line->animation()->state(), QAbstractAnimation::Stopped);
    // A stopped line is hidden; its new size applies when it next starts.
    // Not mirrored under right to left.
    host.setLayoutDirection(Qt::RightToLeft);
    line->start();
    EXPECT_EQ(line->segment()->width(), 10);
    EXPECT_EQ(line->animation()->startValue().toPoint(), QPoint(-11, 0));
    EXPECT_EQ(line->animation()->endValue().toPoint(), QPoint(38, 0));
    line->stop();
}

TEST(ScanTableCard, GeometryUnderTheHeader) {
    ScanTableCard card;
    auto* layout = new QVBoxLayout(&card);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto* view = new DeviceTableView;
    layout->addWidget(view);
    auto* line = new ScanProgressLine(&card);
    const QRect line_before = line->geometry();
    card.resize(500, 300);
    EXPECT_EQ(line->geometry(), line_before);  // nothing placed before attaching
    QHeaderView* header = view->horizontalHeader();
    header->setFixedHeight(36);
    card.attach_progress(line, header);

    const struct {
        QSize card;
        QRect line, label;
    } cases[] = {
        {{500, 300}, {1, 37, 498, 3}, {1, 37, 498, 262}},
        {{2, 300}, {1, 37, 0, 3}, {1, 37, 0, 262}},
        {{1, 20}, {1, 37, 0, 3}, {1, 37, 0, 0}},
        {{300, 38}, {1, 37, 298, 3}, {1, 37, 298, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card.width());
        card.resize(c.card);
        card._place_progress();
        card._place_no_match();
        EXPECT_EQ(line->geometry(), c.line);
        EXPECT_EQ(card.no_match_label()->geometry(), c.label);
    }
    // A taller header moves the line on the next placement.
    card.resize(500, 300);
    header->setFixedHeight(44);
    card._place_progress();
    EXPECT_EQ(line->geometry(), QRect(1, 45, 498, 3));

    QLabel* label = card.no_match_label();
    EXPECT_EQ(label->objectName(), "scanNoMatch");
    EXPECT_EQ(label->text(), "No matching devices");
    EXPECT_EQ(label->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    EXPECT_TRUE(label->isHidden());
    card.set_no_match(true);
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->geometry(), QRect(1, 45, 498, 254));
    card.set_no_match(false);
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(label->geometry(), QRect(1, 45, 498, 254));
}

}  // namespace
}  // namespace kestrovan::ui
