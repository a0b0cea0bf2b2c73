// The device table's header, painted from its image, against a plain
// QHeaderView in the same style: the same pixels after every change of what
// the sections show, and no new painting of the sections for a row change.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QHoverEvent>
#include <QScrollBar>
#include <QTableView>

#include "kestrovan/ui/device_model.h"
#include "kestrovan/ui/scan_page/device_filter_proxy.h"
#include "kestrovan/ui/scan_page/device_table_view.h"
#include "table_fixtures.h"

namespace kestrovan::ui {
namespace {

using test_rows::dev;

struct Tables {
    Tables() {
        for (int i = 1; i <= 6; ++i)
            model.add_device(dev("10.0.0." + QString::number(i), std::nullopt, i % 2 ? "Cisco" : "Sonos"));
        filter.setSourceModel(&model);
        auto* row = new QHBoxLayout(&host);
        for (QTableView* view : {static_cast<QTableView*>(cached), plain}) {
            view->setObjectName("deviceTable");
            view->setModel(&filter);
            view->verticalHeader()->hide();
            view->horizontalHeader()->setHighlightSections(false);
            view->setColumnHidden(COL_MAC, true);
            for (int c = 0; c < COLUMN_COUNT; ++c) view->setColumnWidth(c, 70 + 5 * c);
            row->addWidget(view);
        }
        host.resize(1500, 500);  // all rows fit: no scroll bar comes or goes
        host.show();
        QApplication::processEvents();
    }

    _DeviceTableHeader* header() const { return static_cast<_DeviceTableHeader*>(cached->horizontalHeader()); }
    static QImage look(QTableView* view) { return view->horizontalHeader()->viewport()->grab().toImage(); }

    // Both headers look alike; returns the cached one's look.
    QImage same_look() {
        QApplication::processEvents();
        const QImage image = look(cached);
        EXPECT_EQ(image, look(plain));
        return image;
    }

    DeviceTableModel model;
    _DeviceFilterProxy filter;
    QWidget host;
    _DeviceTableView* cached = new _DeviceTableView;
    QTableView* plain = new QTableView;
};

TEST(DeviceTableHeader, LooksAsAPlainHeaderThroughEveryChange) {
    Tables t;
    ASSERT_NE(dynamic_cast<_DeviceTableHeader*>(t.cached->horizontalHeader()), nullptr);
    QImage before = t.same_look();

    const struct {
        const char* step;
        std::function<void(QTableView*)> change;
    } steps[] = {
        {"sort arrow", [&](QTableView*) { t.model.set_sort_indicator(COL_VENDOR); }},
        {"arrow moved", [&](QTableView*) { t.model.set_sort_indicator(COL_IP); }},
        {"column wider", [](QTableView* v) { v->setColumnWidth(COL_VENDOR, 160); }},
        {"column shown", [](QTableView* v) { v->setColumnHidden(COL_MAC, false); }},
        {"right to left", [](QTableView* v) { v->setLayoutDirection(Qt::RightToLeft); }},
        {"narrow and scrolled", [](QTableView* v) {
             v->setFixedWidth(420);
             QApplication::processEvents();
             v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());
         }},
        {"restyled", [&](QTableView*) {
             t.host.setStyleSheet("QTableView#deviceTable QHeaderView::section { background: #ffe0e0; }");
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        for (QTableView* view : {static_cast<QTableView*>(t.cached), t.plain}) s.change(view);
        const QImage after = t.same_look();
        EXPECT_NE(after, before);  // the step changed the look, so a kept image would show
        before = after;
    }
}

TEST(DeviceTableHeader, RowChangesReuseTheImage) {
    Tables t;
    t.same_look();
    const int renders = t.header()->renders();
    ASSERT_GT(renders, 0);
    for (const char* term : {"cisco", "10.0.0.3", "nothing matches", ""}) {
        SCOPED_TRACE(term);
        t.filter.set_search(term);
        t.header()->viewport()->repaint();
        t.same_look();
        EXPECT_EQ(t.header()->renders(), renders);
    }
    // A pointer over a clickable section changes its state: painted anew.
    const QPoint at(t.header()->sectionViewportPosition(COL_IP) + 10, 5);
    QHoverEvent hover(QEvent::HoverMove, QPointF(at), t.header()->mapToGlobal(QPointF(at)), QPointF(-1, -1));
    QApplication::sendEvent(t.header(), &hover);
    t.header()->viewport()->repaint();
    EXPECT_EQ(t.header()->renders(), renders + 1);
}

}  // namespace
}  // namespace kestrovan::ui
