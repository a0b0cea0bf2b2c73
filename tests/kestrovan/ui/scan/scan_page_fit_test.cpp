// The device table and the toolbar in the real window at the sizes a
// technician's laptop and desktop give it: columns that share the table's
// width, user widths that stay, group titles in sight, and toolbar controls
// that stay whole.
#include <memory>
#include <numeric>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest/QTest>

#include "kestrovan/ui/scan/column_fit.h"
#include "kestrovan/ui/scan/device_delegate.h"
#include "kestrovan/ui/scan/dev_sample.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/shell/main_window.h"
#include "scan_page_fixture.h"
#include "support/scoped_env.h"
#include "support/ui/app.h"
#include "support/ui/screenshot.h"
#include "table_fixtures.h"

namespace kestrovan::ui {
namespace {

using test_rows::dev;

// ---- the pure share ----------------------------------------------------------

TEST(FitColumnWidths, SharesSpareAndShortfall) {
    // Status, IP, Vendor (gives way 2nd), Hostname (flexible, 1st), Label (flexible, 0th), hidden MAC.
    const std::vector<FitColumn> cols = {
        {.width = 96},
        {.width = 122},
        {.width = 190, .give_way = 2, .floor = 120},
        {.width = 200, .flexible = true, .give_way = 1, .floor = 110},
        {.width = 260, .flexible = true, .give_way = 0, .floor = 120},
        {.width = 162, .shown = false},
    };
    struct Row {
        const char* name;
        int available;
        std::vector<int> want;
    };
    const Row rows[] = {
        {"exact fit", 868, {96, 122, 190, 200, 260, 162}},
        {"spare to the flexible columns by width", 1098, {96, 122, 190, 300, 390, 162}},
        {"spare rest on the last taker", 869, {96, 122, 190, 200, 261, 162}},
        {"label gives way first", 768, {96, 122, 190, 200, 160, 162}},
        {"then hostname", 648, {96, 122, 190, 120, 120, 162}},
        {"then vendor", 600, {96, 122, 152, 110, 120, 162}},
        {"floors hold: the rest scrolls", 300, {96, 122, 120, 110, 120, 162}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(fit_column_widths(cols, r.available), r.want);
    }
}

TEST(FitColumnWidths, UserWidthsStayAndHiddenColumnsDoNotCount) {
    std::vector<FitColumn> cols = {
        {.width = 100},
        {.width = 300, .user = true, .give_way = 2, .floor = 120},
        {.width = 200, .flexible = true, .give_way = 1, .floor = 110},
        {.width = 260, .user = true, .flexible = true, .give_way = 0, .floor = 120},
        {.width = 500, .shown = false, .flexible = true},
    };
    EXPECT_EQ(fit_column_widths(cols, 1000), (std::vector<int>{100, 300, 340, 260, 500}));
    EXPECT_EQ(fit_column_widths(cols, 700), (std::vector<int>{100, 300, 110, 260, 500}));
    // No flexible column left to grow: the narrowing ones take the spare.
    cols[2].flexible = false;
    EXPECT_EQ(fit_column_widths(cols, 1000), (std::vector<int>{100, 300, 340, 260, 500}));
    cols[2].give_way = -1;
    EXPECT_EQ(fit_column_widths(cols, 1000), (std::vector<int>{100, 300, 200, 260, 500}));
}

TEST(FitColumnWidths, AClaimingColumnGrowsToItsContentFirst) {
    // Vendor (flexible), Ports (claims), Label (flexible), a user's column.
    const auto cols = [](int vendor_content, int ports_content, int label_content) {
        return std::vector<FitColumn>{
            {.width = 190, .flexible = true, .give_way = 2, .floor = 120, .content = vendor_content},
            {.width = 88, .content = ports_content, .claims = true},
            {.width = 260, .flexible = true, .give_way = 0, .floor = 100, .content = label_content},
            {.width = 150, .user = true, .content = 40},
        };
    };
    struct Row {
        const char* name;
        std::vector<FitColumn> columns;
        int available;
        std::vector<int> want;
    };
    const Row rows[] = {
        {"contents unknown: as before", cols(-1, -1, -1), 788, {232, 88, 318, 150}},
        {"ports whole out of the spare, the rest shared", cols(-1, 150, -1), 788, {206, 150, 282, 150}},
        {"ports whole out of the label's empty width", cols(-1, 200, 90), 688, {214, 200, 124, 150}},
        {"and out of the vendor's", cols(80, 300, 90), 620, {80, 300, 90, 150}},
        {"what is left short stays cut", cols(80, 500, 90), 620, {80, 300, 90, 150}},
        {"short: out of what the narrowing columns give down to their floors", cols(-1, 200, 90), 500,
         {120, 140, 90, 150}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(fit_column_widths(r.columns, r.available), r.want);
    }
}

// ---- in the window -------------------------------------------------------------

// Rows as long as a lab gives them: three-digit octets, four ports, long
// vendors, host names and labels.
std::vector<DeviceRef> long_rows() {
    std::vector<DeviceRef> rows;
    for (int i = 0; i < 40; ++i) {
        const QString ip = QStringLiteral("192.168.100.%1").arg(200 + i);
        const QString mac = QStringLiteral("AA:BB:CC:DD:EE:%1").arg(i, 2, 16, QChar('0')).toUpper();
        rows.push_back(dev(ip, mac, QStringLiteral("Hangzhou Hikvision Digital Technology Co.,Ltd. (camera line %1)").arg(i),
                           QStringLiteral("camera-%1-north-entrance.site.example.local").arg(i), 412.0 + i,
                           i % 5 == 0 ? status::WARNING : status::ONLINE, QStringLiteral("Entrance camera %1 — gate").arg(i),
                           {80, 443, 554, 8000}));
    }
    return rows;
}

void expect_whole_toolbar(ScanPage& page, const std::string& where);

class ScanPageFit : public ScanPageFixture {
protected:
    std::unique_ptr<MainWindow> window(QSize size, std::shared_ptr<storage::SettingsStore> store = {}) {
        auto w = std::make_unique<MainWindow>(MainWindow::Collaborators{.settings_store = std::move(store)});
        w->resize(size);
        w->show();
        settle();
        return w;
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    static ScanPage* page_of(MainWindow& w) { return qobject_cast<ScanPage*>(w.stack()->widget(PAGE_SCAN)); }
    static void fill(ScanPage& page) {
        for (const DeviceRef& d : long_rows()) page._model->add_device(d);
        page.set_state(STATE_TABLE);
        settle();
    }
    static int shown_sum(const DeviceTableView& table) {
        int sum = 0;
        for (int col = 0; col < COLUMN_COUNT; ++col)
            if (!table.isColumnHidden(col)) sum += table.columnWidth(col);
        return sum;
    }
};

TEST_F(ScanPageFit, TheTableFitsTheLeastWindowAndFillsALargeOne) {
    for (const char* lang : {"en", "ar"}) {
        SCOPED_TRACE(lang);
        test::ScopedLanguage language(lang);
        auto w = window({1366, 660});
        ScanPage* page = page_of(*w);
        fill(*page);
        ASSERT_FALSE(page->_rail_open);
        DeviceTableView& table = *page->_table;
        ASSERT_TRUE(table.verticalScrollBar()->isVisible());  // enough rows to scroll down
        EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(shown_sum(table), table.viewport()->width());
        EXPECT_FALSE(table.isColumnHidden(COL_MAC));  // the wide layout still
        // Only the text columns gave way; the addresses and numbers keep theirs.
        EXPECT_EQ(table.columnWidth(COL_STATUS), WIDE_COLUMN_WIDTHS[COL_STATUS]);
        EXPECT_GE(table.columnWidth(COL_IP), WIDE_COLUMN_WIDTHS[COL_IP]);
        EXPECT_EQ(table.columnWidth(COL_MAC), WIDE_COLUMN_WIDTHS[COL_MAC]);
        EXPECT_GE(table.columnWidth(COL_LATENCY), WIDE_COLUMN_WIDTHS[COL_LATENCY]);
        EXPECT_LT(table.columnWidth(COL_LABEL), 260);

        // A larger window: the columns end on the table's edge, the rail open.
        w->resize(1920, 1080);
        settle();
        ASSERT_TRUE(page->_rail_open);
        EXPECT_EQ(shown_sum(table), table.viewport()->width());
        EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(table.columnWidth(COL_HOSTNAME), WIDE_COLUMN_WIDTHS[COL_HOSTNAME]);
        EXPECT_GT(table.columnWidth(COL_LABEL), 260);
        EXPECT_GT(table.columnWidth(COL_VENDOR), 190);

        // The rail opened by hand at the least width: narrow, and still no scroll bar.
        w->resize(1366, 660);
        settle();
        page->_toggle_rail();
        settle();
        EXPECT_TRUE(table.isColumnHidden(COL_MAC));
        EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(shown_sum(table), table.viewport()->width());
        // The whole of a 1366 x 768 screen at 125 %: narrow, no sideways scroll bar.
        w->setMinimumSize(1077, 543);  // as the window fits such a screen
        w->resize(1077, 543);
        settle();
        EXPECT_FALSE(page->_rail_open);
        EXPECT_TRUE(table.isColumnHidden(COL_MAC));
        EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(shown_sum(table), table.viewport()->width());
        expect_whole_toolbar(*page, std::string(lang) + " 1077 px");
        // No width was recorded as the user's.
        EXPECT_TRUE(page->_user_widths.empty());
    }
}

TEST_F(ScanPageFit, DraggedWidthsStayAndComeBack) {
    auto store = settings();
    {
        auto w = window({1366, 660}, store);
        ScanPage* page = page_of(*w);
        fill(*page);
        page->_table->horizontalHeader()->resizeSection(COL_VENDOR, 210);
        w->resize(1920, 1080);
        settle();
        EXPECT_EQ(page->_table->columnWidth(COL_VENDOR), 210);
        EXPECT_EQ(shown_sum(*page->_table), page->_table->viewport()->width());
        w->close();
    }
    EXPECT_EQ(store->get(QStringLiteral("device_column_widths")), QStringLiteral(R"({"3": 210})"));
    auto w = window({1366, 660}, store);
    ScanPage* page = page_of(*w);
    fill(*page);
    EXPECT_EQ(page->_table->columnWidth(COL_VENDOR), 210);
    EXPECT_EQ(page->_table->horizontalScrollBar()->maximum(), 0);  // the label gave way instead
}

TEST_F(ScanPageFit, GroupTitlesStayInSightWhileTheTableScrollsSideways) {
    auto store = settings();
    store->set(QStringLiteral("device_column_widths"), QStringLiteral(R"({"7": 1400})"));  // the user's wide label
    auto w = window({1366, 660}, store);
    ScanPage* page = page_of(*w);
    fill(*page);
    page->_group_toggle->setChecked(true);
    page->_toggle_group();
    settle();
    DeviceTableView& table = *page->_table;
    QScrollBar* bar = table.horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const QRect band = table.visualRect(table.model()->index(0, 0));
    const QColor tint = table.viewport()->grab().toImage().pixelColor(QPoint(4, band.center().y()));
    auto title_pixels = [&] {
        const QImage image = table.viewport()->grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        int n = 0;
        for (int x = 0; x < 200; ++x)
            for (int y = band.top() + 4; y < band.bottom() - 4; ++y)
                if (image.pixelColor(QPoint(x, y) * dpr) != tint) ++n;
        return n;
    };
    ASSERT_GT(title_pixels(), 20);  // "AUTOMATION 40" or the like at the start
    bar->setValue(bar->maximum());
    settle();
    EXPECT_GT(title_pixels(), 20);
}

// Every control at least as wide as it asks to be, inside the toolbar, on
// one line; the search field is the one that narrows.
void expect_whole_toolbar(ScanPage& page, const std::string& where) {
    QWidget* bar = page._toolbar;
    std::vector<QWidget*> controls{page._site_selector, page._subnet_selector, page._group_toggle,
                                   page._export_button, page._scan_button, page._scan_options};
    if (page._dev_sample_button) controls.push_back(page._dev_sample_button);
    for (QWidget* c : controls) {
        SCOPED_TRACE(where + " " + c->objectName().toStdString());
        EXPECT_GE(c->width(), c->sizeHint().width());
        const QRect in_bar(c->mapTo(bar, QPoint(0, 0)), c->size());
        EXPECT_TRUE(bar->rect().contains(in_bar)) << in_bar.x() << "+" << in_bar.width() << " in " << bar->width();
        EXPECT_TRUE(c->isVisible());
    }
    EXPECT_TRUE(bar->rect().contains(QRect(page._search_box->mapTo(bar, QPoint(0, 0)), page._search_box->size())));
    EXPECT_GE(page._search_box->width(), 31) << where;
    EXPECT_LE(page._search_box->width(), 250) << where;
}

TEST_F(ScanPageFit, ToolbarControlsStayWholeAtTheLeastWidth) {
    for (const char* dev_env : {"0", "1"}) {
        test::ScopedEnv dev_mode("KESTROVAN_DEV", dev_env);
        for (const char* lang : {"en", "ar"}) {
            test::ScopedLanguage language(lang);
            auto w = window({1366, 768});
            ScanPage* page = page_of(*w);
            const std::string where = std::string(lang) + " dev=" + dev_env;
            expect_whole_toolbar(*page, where + " rail collapsed");
            page->_toggle_rail();
            settle();
            ASSERT_TRUE(page->_rail_open);
            expect_whole_toolbar(*page, where + " rail opened by hand");
            // A subnet with three-digit octets takes the room it needs.
            page->_subnet_selector->setText(QStringLiteral("192.168.1.0/24  \u25BE"));
            settle();
            expect_whole_toolbar(*page, where + " long subnet");
        }
    }
}

// ---- port lists ------------------------------------------------------------------

// Rows as a scan of a small office gives them: short values, no labels yet,
// three to seven open ports.
std::vector<DeviceRef> port_rows() {
    const std::vector<std::vector<int>> lists = {
        {22, 80, 443}, {80, 443, 554, 8000}, {22, 80, 139, 443, 445}, {22, 80, 443, 554, 8000, 8080, 8443}};
    std::vector<DeviceRef> rows;
    for (int i = 0; i < 24; ++i)
        rows.push_back(dev(QStringLiteral("10.0.0.%1").arg(10 + i), QStringLiteral("AA:BB:CC:00:00:%1").arg(i + 10),
                           QStringLiteral("Synology"), QStringLiteral("nas-%1").arg(i), 3.0, status::ONLINE, {},
                           lists[static_cast<std::size_t>(i) % lists.size()]));
    return rows;
}

// The ports of a host that answers on forty.
std::vector<int> many_ports() {
    std::vector<int> ports(40);
    std::iota(ports.begin(), ports.end(), 8000);
    return ports;
}

// A text without the left-to-right isolates around it.
QString bare(const QString& text) {
    return text.startsWith(QChar(0x2066)) && text.endsWith(QChar(0x2069)) ? text.mid(1, text.size() - 2) : text;
}

// The Ports cell of every row shows its list whole when it holds at most
// `whole_up_to` ports; a longer one is whole or ends in "…" after a whole
// number. Every cell holds the whole list in its tooltip. Returns how many
// lists are cut.
int expect_port_lists(const DeviceTableView& table, int whole_up_to, const std::string& where) {
    const auto* delegate = qobject_cast<const DeviceDelegate*>(table.itemDelegate());
    const QAbstractItemModel* model = table.model();
    int cut_lists = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, COL_PORTS);
        QStyleOptionViewItem option;
        option.rect = table.visualRect(index);
        option.font = table.font();
        option.widget = table.viewport();
        const QString full = index.data().toString();
        const QString shown = delegate->shown_text(option, index);
        const std::string trace = where + " row " + std::to_string(row) + ": " + shown.toStdString();
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), full) << trace;
        if (full.count(QStringLiteral(", ")) < whole_up_to) {
            EXPECT_EQ(shown.toStdString(), full.toStdString()) << trace;
        } else if (shown != full) {
            ++cut_lists;
            const QString cut = bare(shown);
            EXPECT_TRUE(cut.endsWith(QStringLiteral(", \u2026")) || cut == QStringLiteral("\u2026")) << trace;
            EXPECT_TRUE(bare(full).startsWith(cut.chopped(1))) << trace;
        }
    }
    return cut_lists;
}

TEST_F(ScanPageFit, PortListsShowWholeBeforeTheLabelColumnGrows) {
    struct Case {
        const char* name;
        std::vector<DeviceRef> (*rows)();
        QSize size;
        bool rail_open;
        int whole_up_to;  // ports
    };
    const Case cases[] = {
        {"office rows, laptop", port_rows, {1366, 768}, false, 5},
        {"office rows, desktop", port_rows, {1920, 1080}, true, 7},
        {"long rows with four ports, desktop", long_rows, {1920, 1080}, true, 4},
        {"office rows and one host with forty ports, desktop",
         [] {
             std::vector<DeviceRef> rows = port_rows();
             rows.push_back(dev(QStringLiteral("10.0.0.200"), QStringLiteral("AA:BB:CC:00:00:FF"),
                                QStringLiteral("Dell"), QStringLiteral("build-server"), 2.0, status::ONLINE, {},
                                many_ports()));
             return rows;
         },
         {1920, 1080}, true, 7},
    };
    for (const char* lang : {"en", "ar"}) {
        test::ScopedLanguage language(lang);
        for (const Case& c : cases) {
            const std::string where = std::string(lang) + " " + c.name;
            SCOPED_TRACE(where);
            auto w = window(c.size);
            ScanPage* page = page_of(*w);
            for (const DeviceRef& d : c.rows()) page->_model->add_device(d);
            page->set_state(STATE_TABLE);
            settle();
            ASSERT_EQ(page->_rail_open, c.rail_open);
            DeviceTableView& table = *page->_table;
            ASSERT_FALSE(table.isColumnHidden(COL_PORTS));
            const int cut = expect_port_lists(table, c.whole_up_to, where);
            EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
            EXPECT_EQ(shown_sum(table), table.viewport()->width());
            // The Label column no narrower than its floor nor its labels (and
            // the hint of a row without one) need; no wider while a port list is cut.
            const auto* delegate = qobject_cast<const DeviceDelegate*>(table.itemDelegate());
            int label = table.horizontalHeader()->sectionSizeHint(COL_LABEL);
            for (int row = 0; row < table.model()->rowCount(); ++row)
                label = std::max(label, delegate->whole_width(table.model()->index(row, COL_LABEL), table.font(),
                                                              table.viewport()));
            EXPECT_GE(table.columnWidth(COL_LABEL), std::min(label, 100));
            if (cut > 0) EXPECT_LE(table.columnWidth(COL_LABEL), label);
            EXPECT_TRUE(page->_user_widths.empty());
        }
    }
}

TEST_F(ScanPageFit, ATextCellsWholeWidthIsTheLeastAtWhichItIsNotCut) {
    for (const char* lang : {"en", "ar"}) {
        test::ScopedLanguage language(lang);
        auto w = window({1920, 1080});
        ScanPage* page = page_of(*w);
        for (const DeviceRef& d : long_rows()) page->_model->add_device(d);
        for (const DeviceRef& d : port_rows()) page->_model->add_device(d);
        page->set_state(STATE_TABLE);
        settle();
        const DeviceTableView& table = *page->_table;
        const auto* delegate = qobject_cast<const DeviceDelegate*>(table.itemDelegate());
        for (int row = 0; row < table.model()->rowCount(); row += 7)
            for (const int col : {COL_VENDOR, COL_HOSTNAME, COL_PORTS}) {
                const QModelIndex index = table.model()->index(row, col);
                const int whole = delegate->whole_width(index, table.font(), table.viewport());
                QStyleOptionViewItem option;
                option.font = table.font();
                option.widget = table.viewport();
                option.rect = QRect(0, 0, whole, 38);
                const std::string where = std::string(lang) + " row " + std::to_string(row) + " column " +
                                          std::to_string(col);
                EXPECT_EQ(delegate->shown_text(option, index), index.data().toString()) << where;
                option.rect.setWidth(whole - 1);
                EXPECT_NE(delegate->shown_text(option, index), index.data().toString()) << where;
            }
    }
}

TEST_F(ScanPageFit, ADraggedPortsColumnKeepsItsWidth) {
    auto store = settings();
    auto w = window({1366, 768}, store);
    ScanPage* page = page_of(*w);
    for (const DeviceRef& d : port_rows()) page->_model->add_device(d);
    page->set_state(STATE_TABLE);
    settle();
    page->_table->horizontalHeader()->resizeSection(COL_PORTS, 70);
    w->resize(1920, 1080);
    settle();
    EXPECT_EQ(page->_table->columnWidth(COL_PORTS), 70);
    page->_model->add_device(dev(QStringLiteral("192.168.1.200"), QStringLiteral("AA:BB:CC:00:00:FF"), {}, {}, 2.0,
                                 status::ONLINE, {}, many_ports()));
    settle();
    EXPECT_EQ(page->_table->columnWidth(COL_PORTS), 70);
    EXPECT_EQ(store->get(QStringLiteral("device_column_widths")), QStringLiteral(R"({"6": 70})"));
}

// ---- toolbar at every width --------------------------------------------------------

// Every text of the toolbar whole: each button at least as wide as its text
// and icon ask, inside the toolbar, and the toolbar inside the page.
void expect_toolbar_texts_whole(ScanPage& page, const std::string& where) {
    expect_whole_toolbar(page, where);
    for (QPushButton* b : {page._site_selector, page._subnet_selector, page._group_toggle, page._export_button,
                           page._scan_button}) {
        const int text = b->fontMetrics().horizontalAdvance(b->text());
        EXPECT_GE(b->width(), text + (b->icon().isNull() ? 0 : b->iconSize().width())) << where << " "
                                                                                        << b->text().toStdString();
    }
    QWidget* bar = page._toolbar;
    const QRect in_page(bar->mapTo(&page, QPoint(0, 0)), bar->size());
    EXPECT_TRUE(page.rect().contains(in_page)) << where;
    EXPECT_FALSE(page._table->horizontalScrollBar()->isVisible()) << where;
}

TEST_F(ScanPageFit, ToolbarTextsStayWholeAtEveryWidthWithTheRailOpenOrClosed) {
    for (const char* lang : {"en", "ar"}) {
        test::ScopedLanguage language(lang);
        for (const int width : {1100, 1366, 1920}) {
            const std::string where = std::string(lang) + " " + std::to_string(width);
            auto w = window({1366, 660});
            w->setMinimumSize(std::min(width, 1366), 600);  // as the window fits a screen this wide
            w->resize(width, 600);
            settle();
            ASSERT_EQ(w->width(), width);
            ScanPage* page = page_of(*w);
            page->_subnet_selector->setText(QStringLiteral("192.168.1.0/24  \u25BE"));
            for (const DeviceRef& d : port_rows()) page->_model->add_device(d);
            page->set_state(STATE_TABLE);
            settle();
            expect_toolbar_texts_whole(*page, where + " as the page left the rail");
            // The rail toggled by hand both ways, then the window resized.
            for (int i = 0; i < 2; ++i) {
                page->_toggle_rail();
                settle();
                expect_toolbar_texts_whole(*page, where + (page->_rail_open ? " rail open" : " rail closed"));
            }
            // Where the open rail would cut a button, its expand button does nothing.
            if (!page->_rail_open) QTest::mouseClick(page->_rail_expand, Qt::LeftButton);
            settle();
            EXPECT_EQ(page->_rail_open, width > 1100) << where;
            EXPECT_EQ(page->_rail_expand->isEnabled(), width > 1100) << where;
            w->resize(width + 1, 600);
            settle();
            expect_toolbar_texts_whole(*page, where + " resized");
            if (width == 1100) continue;
            // A site name too long for the toolbar beside the open rail: the rail makes room.
            if (!page->_rail_open) page->_toggle_rail();
            settle();
            ASSERT_TRUE(page->_rail_open) << where;
            page->_site_selector->setText(
                QStringLiteral("Residence Montclair \u2014 main building, second floor  \u25BE"));
            settle();
            EXPECT_EQ(page->_rail_open, width == 1920) << where;
            expect_toolbar_texts_whole(*page, where + " long site name");
        }
    }
}

// The scan page of a full lab in the real window, at a laptop's and a
// desktop's size, in English and Arabic: the sample rows and rows with long
// values, no sideways scroll bar, columns to the table's edge where room is.
class ScanPageTableScreenshots : public ScanPageFit {};

TEST_F(ScanPageTableScreenshots, LabTableAtLaptopAndDesktopSizes) {
    const auto shots = test::take_screenshots(
        "scan_page_lab_table",
        [] {
            auto w = std::make_unique<MainWindow>();
            ScanPage* page = page_of(*w);
            for (DeviceEntry& d : villa_devices()) page->_model->add_device(std::make_shared<DeviceEntry>(std::move(d)));
            for (const DeviceRef& d : long_rows()) page->_model->add_device(d);
            for (const DeviceRef& d : port_rows()) page->_model->add_device(d);  // first in address order
            page->set_state(STATE_TABLE);
            page->_refresh_status(12.3);
            return std::unique_ptr<QWidget>(std::move(w));
        },
        {{1366, 768}, {1920, 1080}}, test::SCREENSHOT_LANGUAGES, [](QWidget& w, const test::Screenshot& shot) {
            ScanPage* page = page_of(static_cast<MainWindow&>(w));
            const std::string where = shot.path.toStdString();
            DeviceTableView& table = *page->_table;
            EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0) << where;
            EXPECT_EQ(shown_sum(table), table.viewport()->width()) << where;
            // Four ports whole, also beside long values that narrow to their floors.
            expect_port_lists(table, 4, where);
        });
    EXPECT_EQ(shots.size(), 4u);
}

// The toolbar in a window as narrow as a small screen makes it, after the
// user tried to open the rail: every text whole, the rail left closed.
TEST_F(ScanPageTableScreenshots, ToolbarInAWindowOfASmallScreen) {
    const QSize size(1100, 600);
    for (const QString& lang : test::SCREENSHOT_LANGUAGES) {
        test::ScopedLanguage language(lang);
        auto w = window({1366, 660});
        w->setMinimumSize(size);
        ScanPage* page = page_of(*w);
        page->_subnet_selector->setText(QStringLiteral("192.168.1.0/24  \u25BE"));
        for (const DeviceRef& d : port_rows()) page->_model->add_device(d);
        page->set_state(STATE_TABLE);
        test::take_screenshot(*w, "scan_page_small_screen", size);
        QTest::mouseClick(page->_rail_expand, Qt::LeftButton);
        settle();
        EXPECT_FALSE(page->_rail_open);
        expect_toolbar_texts_whole(*page, lang.toStdString());
    }
}

// The toolbar at the least width in developer mode with the rail opened by
// hand: every button whole, the search field narrowed.
TEST_F(ScanPageTableScreenshots, DeveloperToolbarWithTheRailOpenedByHand) {
    const QSize size(1366, 768);
    for (const QString& lang : test::SCREENSHOT_LANGUAGES) {
        test::ScopedLanguage language(lang);
        std::unique_ptr<MainWindow> w;
        {
            test::ScopedEnv dev_mode("KESTROVAN_DEV", "1");
            w = std::make_unique<MainWindow>();
        }
        ScanPage* page = page_of(*w);
        page->_subnet_selector->setText(QStringLiteral("192.168.1.0/24  \u25BE"));
        test::take_screenshot(*w, "scan_page_dev_toolbar", size);
        page->_toggle_rail();
        settle();
        test::take_screenshot(*w, "scan_page_dev_toolbar", size);
        expect_whole_toolbar(*page, lang.toStdString());
    }
}

}  // namespace
}  // namespace kestrovan::ui
