// The device table's header and vertical scroll bar, painted from images,
// against a plain header and the plain style: the same pixels after every
// change of what they show, and no new painting of the image for a row change.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QHoverEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTest>

#include "kestrovan/ui/scan/device_delegate.h"
#include "kestrovan/ui/scan/device_filter_proxy.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "support/ui/app.h"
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
            for (int c = 0; c < COLUMN_COUNT; ++c) view->setColumnWidth(c, 100 + 5 * c);  // every title fits
            row->addWidget(view);
        }
        host.resize(1500, 500);  // all rows fit: no scroll bar comes or goes
        host.show();
        QApplication::processEvents();
    }

    DeviceTableHeader* header() const { return static_cast<DeviceTableHeader*>(cached->horizontalHeader()); }
    static QImage look(QTableView* view) { return view->horizontalHeader()->viewport()->grab().toImage(); }

    // Both headers look alike; returns the cached one's look.
    QImage same_look() {
        QApplication::processEvents();
        const QImage image = look(cached);
        EXPECT_EQ(image, look(plain));
        return image;
    }

    DeviceTableModel model;
    DeviceFilterProxy filter;
    QWidget host;
    DeviceTableView* cached = new DeviceTableView;
    QTableView* plain = new QTableView;
};

TEST(DeviceTableHeader, LooksAsAPlainHeaderThroughEveryChange) {
    Tables t;
    ASSERT_NE(dynamic_cast<DeviceTableHeader*>(t.cached->horizontalHeader()), nullptr);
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

// A title wider than its section is drawn as a plain header draws that title
// elided with "…" to the section's room (its width less the 8 px paddings),
// in either language; titles that fit are drawn whole.
TEST(DeviceTableHeader, TitlesWiderThanTheirSectionEndInAnEllipsis) {
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        test::ScopedLanguage lang(language);
        DeviceTableModel model;
        QStandardItemModel titles(0, COLUMN_COUNT);
        QWidget host;
        auto* row = new QHBoxLayout(&host);
        auto* view = new DeviceTableView;
        auto* plain = new QTableView;
        view->setModel(&model);
        plain->setModel(&titles);
        for (QTableView* v : {static_cast<QTableView*>(view), plain}) {
            v->setObjectName("deviceTable");
            v->horizontalHeader()->setHighlightSections(false);
            for (int c = 0; c < COLUMN_COUNT; ++c) v->setColumnWidth(c, 44 + 6 * c);
            row->addWidget(v);
        }
        host.resize(1400, 200);
        host.show();
        QApplication::processEvents();
        const QFontMetricsF fm(view->horizontalHeader()->font());
        int elided = 0;
        for (int c = 0; c < COLUMN_COUNT; ++c) {
            const QString title = model.headerData(c, Qt::Horizontal).toString();
            const int room = view->columnWidth(c) - 16;
            const bool fits = fm.horizontalAdvance(title) <= room;
            elided += !fits;
            titles.setHeaderData(c, Qt::Horizontal, fits ? title : elide_text(fm, title, room));
            for (int role : {int(Qt::ForegroundRole), int(Qt::TextAlignmentRole)})
                titles.setHeaderData(c, Qt::Horizontal, model.headerData(c, Qt::Horizontal, role), role);
        }
        EXPECT_GE(elided, 3);
        QApplication::processEvents();
        EXPECT_TRUE(view->horizontalHeader()->viewport()->grab().toImage() ==
                    plain->horizontalHeader()->viewport()->grab().toImage());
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

// The header measures its sections again only when what they show changes;
// its size follows a plain header's through every change.
TEST(DeviceTableHeader, MeasuresSectionsOnlyWhenTheirLookChanges) {
    Tables t;
    const auto same_size = [&] {
        QApplication::processEvents();
        EXPECT_EQ(t.cached->horizontalHeader()->sizeHint(), t.plain->horizontalHeader()->sizeHint());
        EXPECT_EQ(t.cached->horizontalHeader()->height(), t.plain->horizontalHeader()->height());
    };
    // A reset of the rows asks for the size again (each grouped rebuild
    // does); the first one after the window became active measures anew.
    const auto reset = [&] {
        t.model.clear();
        for (int i = 1; i <= 6; ++i) t.model.add_device(dev("10.0.0." + QString::number(i)));
        same_size();
    };
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t.host));
    reset();
    const int measured = t.header()->measures();
    ASSERT_GT(measured, 0);
    reset();
    EXPECT_EQ(t.header()->measures(), measured);

    const struct {
        const char* step;
        std::function<void(QTableView*)> change;
    } steps[] = {
        {"title with a sort arrow", [&](QTableView*) { t.model.set_sort_indicator(COL_VENDOR); }},
        {"larger font", [](QTableView* v) {
             QFont f = v->horizontalHeader()->font();
             f.setPixelSize(22);
             v->horizontalHeader()->setFont(f);
         }},
        {"sort indicator shown", [](QTableView* v) { v->horizontalHeader()->setSortIndicatorShown(true); }},
        {"taller sections", [&](QTableView*) {
             t.host.setStyleSheet("QTableView#deviceTable QHeaderView::section { min-height: 47px; }");
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        for (QTableView* view : {static_cast<QTableView*>(t.cached), t.plain}) s.change(view);
        same_size();
    }
    EXPECT_GT(t.header()->measures(), measured);
    EXPECT_GE(t.cached->horizontalHeader()->height(), 47);
}

// One painting of a vertical scroll bar onto a grey ground, optionally under
// the clip of a rounded rectangle (as the view's mask leaves it).
QImage paint_bar(const QStyle& style, const QStyleOptionSlider& option, bool rounded, qreal dpr = 1) {
    QImage image((QSizeF(option.rect.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(0x80, 0x90, 0xA0));
    QPainter painter(&image);
    if (rounded) {
        QPainterPath path;
        path.addRoundedRect(QRectF(image.rect()), 11, 11);
        painter.setClipRegion(QRegion(path.toFillPolygon().toPolygon()));
    }
    style.drawComplexControl(QStyle::CC_ScrollBar, &option, &painter);
    return image;
}

// A vertical bar's option, enabled and at rest unless changed after.
QStyleOptionSlider bar_option(int height, int maximum, int page, int value) {
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 15, height);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    option.orientation = Qt::Vertical;
    option.maximum = maximum;
    option.pageStep = page;
    option.sliderPosition = option.sliderValue = value;
    option.subControls = QStyle::SC_All;
    return option;
}

TEST(TableScrollBarStyle, PaintsAsTheStyleItWraps) {
    const std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("fusion")));
    TableScrollBarStyle ours(nullptr);
    ASSERT_EQ(ours.baseStyle()->name(), QStringLiteral("fusion"));  // the path from the groove image is taken
    const struct {
        const char* name;
        int height, maximum, page, value;
        QStyle::State state;
        QStyle::SubControls active;
        Qt::LayoutDirection direction;
    } cases[] = {
        {"nothing to scroll", 400, 0, 10, 0, QStyle::State_Enabled, QStyle::SC_None, Qt::LeftToRight},
        {"at the top", 400, 100, 10, 0, QStyle::State_Enabled, QStyle::SC_None, Qt::LeftToRight},
        {"at the end", 400, 100, 10, 100, QStyle::State_Enabled, QStyle::SC_None, Qt::LeftToRight},
        {"many rows", 400, 4000, 22, 1937, QStyle::State_Enabled, QStyle::SC_None, Qt::LeftToRight},
        {"tall slider", 400, 3, 60, 1, QStyle::State_Enabled, QStyle::SC_None, Qt::LeftToRight},
        {"right to left", 400, 4000, 22, 1937, QStyle::State_Enabled, QStyle::SC_None, Qt::RightToLeft},
        {"slider hovered", 400, 100, 10, 40,
         QStyle::State_Enabled | QStyle::State_MouseOver, QStyle::SC_ScrollBarSlider, Qt::LeftToRight},
        {"arrow pressed", 400, 100, 10, 40,
         QStyle::State_Enabled | QStyle::State_Sunken, QStyle::SC_ScrollBarAddLine, Qt::LeftToRight},
        {"disabled", 400, 100, 10, 40, QStyle::State_None, QStyle::SC_None, Qt::LeftToRight},
        {"shorter than a band", 50, 100, 10, 40, QStyle::State_Enabled, QStyle::SC_None, Qt::LeftToRight},
    };
    for (bool rounded : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (rounded ? ", rounded clip" : ""));
            QStyleOptionSlider option = bar_option(c.height, c.maximum, c.page, c.value);
            option.state = c.state;
            option.direction = c.direction;
            option.activeSubControls = c.active;
            EXPECT_EQ(paint_bar(ours, option, rounded), paint_bar(*plain, option, rounded));
        }
    }
    // On screens of two and of one and a half device pixels per pixel; the
    // first is painted from the image, the second by the style.
    const QStyleOptionSlider option = bar_option(400, 4000, 22, 1937);
    for (qreal dpr : {2.0, 1.5}) {
        SCOPED_TRACE(dpr);
        const int renders = ours.groove_renders();
        EXPECT_EQ(paint_bar(ours, option, true, dpr), paint_bar(*plain, option, true, dpr));
        EXPECT_EQ(ours.groove_renders(), renders + (dpr == 2.0 ? 1 : 0));
    }
}

TEST(TableScrollBarStyle, RangeChangesReuseTheGroove) {
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    QScrollBar ours(Qt::Vertical), plain(Qt::Vertical);
    auto* style = new TableScrollBarStyle(&ours);
    ours.setStyle(style);
    for (QScrollBar* bar : {&ours, &plain}) row->addWidget(bar);
    host.resize(60, 500);
    host.show();
    QApplication::processEvents();
    // An opaque widget grabs without an alpha channel.
    const auto look = [](QScrollBar& bar) {
        return bar.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const auto same_look = [&] {
        QApplication::processEvents();
        EXPECT_EQ(look(ours), look(plain));
    };
    same_look();
    const int renders = style->groove_renders();
    ASSERT_GT(renders, 0);
    // The groove covers every pixel: the bar repaints without what is behind it.
    EXPECT_TRUE(ours.testAttribute(Qt::WA_OpaquePaintEvent));
    // Rows come and go: only the slider moves.
    for (int rows : {3, 254, 410, 4094}) {
        SCOPED_TRACE(rows);
        for (QScrollBar* bar : {&ours, &plain}) {
            bar->setRange(0, rows);
            bar->setPageStep(22);
            bar->setValue(rows / 3);
        }
        same_look();
        EXPECT_EQ(style->groove_renders(), renders);
    }
    // A new height paints the groove anew.
    host.resize(60, 300);
    QApplication::processEvents();
    same_look();
    EXPECT_EQ(style->groove_renders(), renders + 1);
    // Painted where the image does not serve (here off whole pixels): the
    // style's own painting, which need not cover every pixel.
    {
        QStyleOptionSlider option = bar_option(300, 100, 10, 0);
        option.initFrom(&ours);
        QImage image(30, 600, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.scale(1.5, 1.5);
        style->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &ours);
    }
    EXPECT_FALSE(ours.testAttribute(Qt::WA_OpaquePaintEvent));
    same_look();
    EXPECT_TRUE(ours.testAttribute(Qt::WA_OpaquePaintEvent));
    // A style sheet that paints the bar itself, with a see-through groove:
    // the parent shows through again.
    host.setStyleSheet(QStringLiteral("QWidget { background: #ffe0e0; }"
                                      "QScrollBar:vertical { background: transparent; width: 12px; }"
                                      "QScrollBar::handle:vertical { background: #3060c0; min-height: 20px; }"));
    for (QScrollBar* bar : {&ours, &plain}) bar->setValue(0);
    same_look();
    EXPECT_FALSE(ours.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(host.grab().toImage().pixelColor(ours.mapTo(&host, QPoint(5, 280))),
              QColor(0xff, 0xe0, 0xe0));  // below the handle
}

}  // namespace
}  // namespace kestrovan::ui
