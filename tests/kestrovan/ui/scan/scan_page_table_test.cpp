// The scan page's table wiring, driven through the page's own controls: the
// three-state header sort, grouping with full-width header rows, the view's
// rows mapped back to the model, live search and "No matching devices", with
// the model tester on the whole chain.
#include <memory>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QStackedWidget>
#include <QtTest/QTest>

#include "kestrovan/authorization.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_filter_proxy.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/grouping_proxy.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/scan/scan_progress.h"
#include "scan_page_fixture.h"
#include "support/ui/scripted_scan.h"
#include "table_fixtures.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/shared/widgets.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

using test_rows::dev;

// Base rows 0..3; the vendors put them in the infra, cams, other and auto groups.
void add_rows(DeviceTableModel& model) {
    // The IP, vendor and hostname columns each put these rows in a different order, and each row
    // lands in a group of its own, so a wrong sort or row mapping shows as a different list. One
    // row has a blank vendor and another a blank hostname, for the rule that blanks sort last.
    model.add_device(dev("10.0.0.10", "AA:00:00:00:00:0A", "Cisco Systems, Inc", "core-sw1"));
    model.add_device(dev("10.0.0.2", "AA:00:00:00:00:02", "2N TELEKOMUNIKACE a.s.", "door"));
    model.add_device(dev("10.0.0.1", "AA:00:00:00:00:01", "", "alpha"));
    model.add_device(dev("10.0.0.3", "AA:00:00:00:00:03", "Lutron Electronics Co., Inc.", ""));
}

QStringList shown_ips(ScanPage& page) {
    QStringList out;
    QAbstractItemModel* m = page._table->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QString ip = m->index(r, COL_IP).data().toString();
        out << (ip.isEmpty() ? QStringLiteral("#") : ip.section('.', 3));
    }
    return out;
}

// Holds a shown page with the four base rows in the table view. In Fatal mode a tester aborts the
// run at the very change that breaks a model's rules, in the base model or in either proxy.
class ScanPageTable : public ScanPageFixture {
protected:
    void SetUp() override {
        ScanPageFixture::SetUp();
        page = std::make_unique<ScanPage>();
        // The testers are attached before add_rows(), so that the first inserts are checked too.
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            page->_model, QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            page->_proxy, QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            page->_group_proxy, QAbstractItemModelTester::FailureReportingMode::Fatal));
        // The size, show() and processEvents() give the header and rows real geometry.
        // click_header() computes its point from it, and the isVisible() checks need a shown page.
        page->resize(1280, 800);
        page->show();
        add_rows(*page->_model);
        page->set_state(STATE_TABLE);
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The testers go first, because they watch models that belong to the page.
        testers.clear();
        page.reset();
    }

    void click_header(int col) {
        QHeaderView* header = page->_table->horizontalHeader();
        // Aims at the middle of the section in viewport coordinates, so a scrolled header is still
        // hit. The click goes to the viewport, which is the widget that receives the header's
        // mouse events.
        const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    // Call this while the grouping proxy is on the view. Rows outside header_rows() must span
    // exactly 1 column, so a span left behind on a moved row fails just like a missing one. The
    // ASSERT leaves this helper but not the calling test.
    void expect_spans() {
        const QList<int> headers = page->_group_proxy->header_rows();
        ASSERT_FALSE(headers.isEmpty());
        for (int r = 0; r < page->_group_proxy->rowCount(); ++r)
            EXPECT_EQ(page->_table->columnSpan(r, 0), headers.contains(r) ? COLUMN_COUNT : 1) << "row " << r;
    }

    std::unique_ptr<ScanPage> page;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

TEST_F(ScanPageTable, HeaderClicksCycleAscendingDescendingDefault) {
    EXPECT_EQ(shown_ips(*page), (QStringList{"1", "2", "3", "10"}));
    EXPECT_FALSE(page->_table->isSortingEnabled());
    EXPECT_FALSE(page->_table->horizontalHeader()->isSortIndicatorShown());
    // After a click on col, indicator is the column that must be marked as sorted, or nullopt for
    // none, and order is the last octets from top to bottom. The steps build on each other, so
    // their sequence matters.
    struct Step {
        int col;
        std::optional<int> indicator;
        QStringList order;
    };
    const Step steps[] = {
        {COL_VENDOR, COL_VENDOR, {"2", "10", "3", "1"}},    // blank vendor last
        {COL_VENDOR, COL_VENDOR, {"3", "10", "2", "1"}},    // and last again
        {COL_VENDOR, std::nullopt, {"1", "2", "3", "10"}},  // back to numeric IP
        {COL_IP, COL_IP, {"1", "2", "3", "10"}},
        {COL_IP, COL_IP, {"10", "3", "2", "1"}},
        {COL_HOSTNAME, COL_HOSTNAME, {"1", "10", "2", "3"}},  // another column starts ascending
        {COL_VENDOR, COL_VENDOR, {"2", "10", "3", "1"}},
        {COL_IP, COL_IP, {"1", "2", "3", "10"}},
        {COL_IP, COL_IP, {"10", "3", "2", "1"}},
        {COL_IP, std::nullopt, {"1", "2", "3", "10"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "click " << s.col << " -> " << s.order.join(",").toStdString());
        click_header(s.col);
        // The page and the model each hold the sorted column, and the two must agree after every
        // click.
        EXPECT_EQ(page->_model->sort_indicator(), s.indicator);
        EXPECT_EQ(page->_sort_col, s.indicator);
        EXPECT_EQ(shown_ips(*page), s.order);
    }
}

TEST_F(ScanPageTable, GroupingSpansHeaderRowsAndIgnoresHeaderClicks) {
    click_header(COL_VENDOR);
    click_header(COL_VENDOR);  // vendor descending, kept inside the groups
    QTest::mouseClick(page->_group_toggle, Qt::LeftButton);
    ASSERT_TRUE(page->_grouped);
    EXPECT_EQ(page->_table->model(), page->_group_proxy);
    EXPECT_EQ(page->_model->sort_indicator(), std::nullopt);
    EXPECT_FALSE(page->_table->horizontalHeader()->sectionsClickable());
    // One device per group, in the order infra (10, Cisco), cams (2, 2N), auto (3, Lutron) and
    // other (1, blank vendor).
    EXPECT_EQ(shown_ips(*page), (QStringList{"#", "10", "#", "2", "#", "3", "#", "1"}));
    expect_spans();

    // The view's rows back to the model: headers map to nothing.
    EXPECT_EQ(page->_visible_base_rows(), (std::vector<int>{0, 1, 3, 2}));
    EXPECT_EQ(page->_map_to_base_row(page->_group_proxy->index(0, COL_IP)), std::nullopt);
    EXPECT_EQ(page->_map_to_base_row(page->_group_proxy->index(3, COL_IP)), 1);

    // Header clicks do nothing while grouped.
    page->_table->horizontalHeader()->setSectionsClickable(true);  // even if the header let them through
    click_header(COL_IP);
    page->_table->horizontalHeader()->setSectionsClickable(false);
    EXPECT_EQ(page->_sort_col, std::nullopt);
    EXPECT_EQ(page->_model->sort_indicator(), std::nullopt);
    EXPECT_EQ(shown_ips(*page), (QStringList{"#", "10", "#", "2", "#", "3", "#", "1"}));

    // Spans follow the header rows after streamed rows, a search and a filter change.
    page->_model->upsert_device(dev("10.0.0.20", "AA:00:00:00:00:20", "Cisco Systems, Inc", "edge-sw"));
    page->_model->upsert_device(dev("10.0.0.21", "AA:00:00:00:00:21", "2N TELEKOMUNIKACE a.s.", "gate"));
    // Each new device joins its vendor's group: infra now fills rows 0 to 2, cams 3 to 5, auto 6
    // and 7, other 8 and 9.
    EXPECT_EQ(page->_group_proxy->header_rows(), (QList<int>{0, 3, 6, 8}));
    expect_spans();
    page->_search_input->setText(QStringLiteral("o"));  // core-sw1, door, alpha, Lutron
    expect_spans();
    page->_model->add_device(dev("10.0.0.2", "AA:00:00:00:00:99", "2N TELEKOMUNIKACE a.s.", "door-2",
                                 std::nullopt, status::CONFLICT));
    page->_model->device_at(1)->status = status::CONFLICT;
    page->_proxy->set_conflicts_only(true);
    EXPECT_EQ(page->_group_proxy->header_rows(), (QList<int>{0}));
    expect_spans();
    page->_proxy->set_conflicts_only(false);
    page->_search_input->clear();
    expect_spans();

    // Off: no spans, the flat proxy in IP order, clicks start at ascending.
    QTest::mouseClick(page->_group_toggle, Qt::LeftButton);
    EXPECT_FALSE(page->_grouped);
    EXPECT_EQ(page->_table->model(), page->_proxy);
    for (int r = 0; r < page->_proxy->rowCount(); ++r) EXPECT_EQ(page->_table->columnSpan(r, 0), 1) << r;
    EXPECT_EQ(shown_ips(*page).first(), "1");
    // Four base rows, the two streamed ones and door-2 make 7.
    EXPECT_EQ(page->_visible_base_rows().size(), 7u);
    // Vendor was descending before the grouping. That this click gives ascending shows that the
    // cycle was reset, not resumed.
    click_header(COL_VENDOR);
    EXPECT_EQ(page->_sort_col, COL_VENDOR);
    EXPECT_EQ(page->_sort_order, Qt::AscendingOrder);
}

// Lets a worker built by hand run without a stored acknowledgment.
struct Authorized final : AuthorizationProvider {
    bool is_authorized() override { return true; }
    void record_acknowledgment() override {}
};

TEST_F(ScanPageTable, NoMatchShowsOnlyForAFinishedTableThatTheSearchEmpties) {
    QLabel* no_match = page->_scan_table_card->no_match_label();
    auto search = [&](const char* text) { page->_search_input->setText(QString::fromLatin1(text)); };
    search("zzz");
    // No hostname, vendor or address contains "zzz", so the search hides four existing rows;
    // "door" below leaves one.
    EXPECT_TRUE(no_match->isVisible());
    search("");
    EXPECT_FALSE(no_match->isVisible());
    search("door");
    EXPECT_FALSE(no_match->isVisible());

    // Another view, or an empty result: the state views speak instead.
    page->set_state(STATE_EMPTY);
    search("zzzz");
    EXPECT_FALSE(no_match->isVisible());
    search("");
    page->set_state(STATE_TABLE);
    // With no rows in the model, it is not the search that empties the table.
    page->_model->clear();
    search("zzz");
    EXPECT_FALSE(no_match->isVisible());
    search("");

    // Not while a scan runs.
    add_rows(*page->_model);
    test::ScanScript script;
    script.hold = true;
    auto* worker = new scan::ScanWorker(QStringLiteral("10.77.0.0/24"), nullptr, std::make_shared<Authorized>());
    worker->set_overrides(test::scripted_overrides(script));
    worker->start();
    // The worker is handed to the page directly, so the page sees a running scan without its start
    // having cleared or switched anything.
    page->_worker = worker;
    search("zzz");
    EXPECT_FALSE(no_match->isVisible());
    script.release->store(true);
    worker->cancel();
    ASSERT_TRUE(worker->wait(5000));
    // The handler is called by hand to evaluate the label again after the run. _worker still
    // points at the finished worker here, so what hides the label is a running thread, not a set
    // pointer.
    page->_on_search_changed(QStringLiteral("zzzz"));
    EXPECT_TRUE(no_match->isVisible());
    // The test made this worker and deletes it, which is allowed only once wait() has confirmed
    // that the thread ended.
    delete worker;
}

// The viewport paints every pixel itself, so nothing behind it is repainted
// with the rows. What a narrowing search leaves without rows is the card's
// colour on screen, not the rows painted before, in both directions.
class ScanPageViewport : public ScanPageFixture {};

TEST_F(ScanPageViewport, WhatNoRowCoversShowsTheCardOnScreen) {
    // English lays the table out left to right, Arabic right to left.
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        test::ScopedLanguage lang{QString::fromLatin1(language)};
        ScanPage page;
        page.resize(1280, 800);
        page.show();
        add_rows(*page._model);
        page.set_state(STATE_TABLE);
        QCoreApplication::processEvents();
        QWidget* viewport = page._table->viewport();
        EXPECT_TRUE(viewport->testAttribute(Qt::WA_OpaquePaintEvent));

        const auto screen_line = [&](int y) {
            // Takes the pixels from the screen and not from QWidget::grab(), which would render
            // the page afresh and hide pixels left over from an earlier paint. Two pixels at each
            // side are left out.
            viewport->repaint();
            const QImage shot = page.screen()->grabWindow(page.winId()).toImage();
            std::vector<QColor> line;
            for (int x = 2; x < viewport->width() - 2; ++x)
                line.push_back(shot.pixelColor(viewport->mapTo(&page, QPoint(x, y))));
            return line;
        };
        // Computed while row 2 still exists. After the search only row 0 is left, so the same
        // height must then show nothing but the card's colour.
        const int third_row = page._table->rowViewportPosition(2) + ROW_HEIGHT / 2;
        const auto ink = [&](const std::vector<QColor>& line) {
            return std::count_if(line.begin(), line.end(), [](const QColor& c) { return c != token_color("card"); });
        };
        ASSERT_GT(ink(screen_line(third_row)), 20);  // a row's text and pill
        page._search_input->setText(QStringLiteral("door"));
        QCoreApplication::processEvents();
        ASSERT_EQ(page._table->model()->rowCount(), 1);
        EXPECT_EQ(ink(screen_line(third_row)), 0);
        EXPECT_EQ(ink(screen_line(viewport->height() - 20)), 0);
    }
}

}  // namespace
}  // namespace kestrovan::ui
