// The toolkit page: the column count by width, the round-robin deal, reflows
// that keep columns and card state, the calculator's sync on show, and a hide
// that stops a running watch.
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "fake_probes.h"
#include "kestrovan/scan/adapters.h"
#include "kestrovan/ui/toolkit/ip_check_card.h"
#include "kestrovan/ui/toolkit/network_info_card.h"
#include "kestrovan/ui/toolkit/ping_watch_card.h"
#include "kestrovan/ui/toolkit/reachability_card.h"
#include "kestrovan/ui/toolkit/subnet_calc_card.h"
#include "kestrovan/ui/toolkit/toolkit_page.h"
#include "scan_context_fixture.h"

using namespace kestrovan::ui;
using kestrovan::ui::test::FakeProbes;
using kestrovan::ui::test::FakeScan;
using kestrovan::ui::test::ProbesGuard;

namespace {

// The cards of each column, by title order of the deal, as object pointers.
QList<QList<QWidget*>> deal(const CardColumns& grid) {
    QList<QList<QWidget*>> out;
    for (QWidget* column : grid.columns()) {
        QList<QWidget*> cards;
        auto* layout = column->layout();
        // Items without a widget, such as a stretch, give null here and are left out, so the lists
        // compare cards only.
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* w = layout->itemAt(i)->widget()) cards << w;
        // A column without cards still adds an empty list, which keeps the outer index equal to
        // the column index.
        out << cards;
    }
    return out;
}

TEST(CardColumns, ColumnCountByWidth) {
    // Both sides of each step are probed: n columns need 342 * n - 12 px, so two start at 672,
    // three at 1014 and six at 2040. Zero and negative widths still give one column.
    const std::pair<int, int> cases[] = {{-5, 1}, {0, 1},    {1, 1},    {671, 1},  {672, 2},   {1013, 2},
                                         {1014, 3}, {1355, 3}, {1356, 4}, {1697, 4}, {1698, 5}, {2040, 6}};
    for (const auto& [width, cols] : cases) EXPECT_EQ(CardColumns::_columns_for(width), cols) << width;
}

TEST(CardColumns, RoundRobinDealAndAResizeThatKeepsTheCount) {
    QList<QWidget*> cards;
    for (int i = 0; i < 4; ++i) cards << new QLabel(QString::number(i));
    QWidget window;
    auto* grid = new CardColumns(cards, &window);
    EXPECT_EQ(grid->column_count(), 1);  // no width yet
    const auto c = [&](int i) { return cards[i]; };
    // Card i lands in column i % n: with three columns, card 3 wraps round to column 0 under card
    // 0. With more columns than cards the last one stays empty but still exists.
    const QList<QList<QList<QWidget*>>> expected = {
        {{c(0), c(1), c(2), c(3)}},
        {{c(0), c(2)}, {c(1), c(3)}},
        {{c(0), c(3)}, {c(1)}, {c(2)}},
        {{c(0)}, {c(1)}, {c(2)}, {c(3)}},
        {{c(0)}, {c(1)}, {c(2)}, {c(3)}, {}},
    };
    // _reflow() is called directly, so the deal is checked for each count without a width taking
    // part.
    for (int n = 1; n <= 5; ++n) {
        grid->_reflow(n);
        EXPECT_EQ(deal(*grid), expected[n - 1]) << n;
        // Fatal on a mismatch, because the loop below dereferences the item at each index up to n
        // - 1.
        ASSERT_EQ(grid->row_layout()->count(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(grid->row_layout()->itemAt(i)->widget(), grid->columns()[i]);
            EXPECT_EQ(grid->row_layout()->stretch(i), 1);
        }
    }
    // Width decides; a resize within one count keeps every column widget.
    window.resize(1100, 400);
    // The window has no layout, so the test sizes the grid itself. A visible widget handles its
    // resize event inside resize(), which lets the count be read right after the call.
    window.show();
    grid->resize(1100, 400);
    ASSERT_EQ(grid->column_count(), 3);
    // A QPointer turns null when its object is destroyed, which tells a kept column from a
    // replaced one.
    QList<QPointer<QWidget>> before(grid->columns().begin(), grid->columns().end());
    // 1300 px is still below the 1356 px that a fourth column needs, so nothing may be rebuilt.
    grid->resize(1300, 400);
    // An object passed to deleteLater() lives on until its DeferredDelete event is handled.
    // Sending those events now would expose a column that had been dropped by mistake.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QList<QPointer<QWidget>>(grid->columns().begin(), grid->columns().end()), before);
    for (const auto& col : before) EXPECT_FALSE(col.isNull());
    // 700 px lies between 672 and 1013, so the count falls to two and the three old columns must
    // go.
    grid->resize(700, 400);
    EXPECT_EQ(grid->column_count(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& col : before) EXPECT_TRUE(col.isNull());
    // A Qt parent deletes its children, so a card has to leave its old column before that column
    // is destroyed.
    for (QWidget* card : cards) EXPECT_NE(card->parentWidget(), nullptr);
}

// Installs fake probes and prepares a fake scan. Each test declares its fixture before the page,
// so the page is destroyed first and the fakes outlive it.
struct PageFixture {
    std::shared_ptr<FakeProbes> probes = std::make_shared<FakeProbes>();
    // Declared after probes because it is built from that pointer; members are initialised in
    // declaration order.
    ProbesGuard guard{probes};
    std::shared_ptr<FakeScan> scan = std::make_shared<FakeScan>();
    PageFixture() {
        probes->hold("ping");  // a watch stays in its first ping
        scan->scanned = "192.168.1.0/24";
        scan->gateway = "192.168.1.1";
    }
    // The destructor body runs before the members are destroyed, so a ping still held is let go
    // while the guard is in place.
    ~PageFixture() { probes->release(); }
};

TEST(ToolkitPage, CardsSurviveReflowsAndShowAgainAfterTheQueuedShow) {
    PageFixture f;
    ToolkitPage page({.scan_context = kestrovan::ui::test::make_context(f.scan)});
    for (ToolkitCard* card : std::initializer_list<ToolkitCard*>{page.reach_card(), page.netinfo_card(),
                                                                 page.calc_card(), page.ipcheck_card(),
                                                                 page.pingwatch_card()})
        EXPECT_TRUE(card->is_open()) << card->metaObject()->className();
    EXPECT_EQ(page.findChild<QScrollArea*>("toolkitPageScroll")->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(page.findChild<QLabel*>("toolkitPageTitle")->text(), "Field Toolkit");

    page.resize(1100, 900);  // grid 1056 px: 3 columns
    page.show();
    // The count follows from the grid's width, which is settled by layout events after show(), so
    // the check polls while the event loop runs.
    QTRY_COMPARE(page.grid()->column_count(), 3);
    EXPECT_EQ(page.grid()->width(), page.findChild<QScrollArea*>()->viewport()->width() - 44);
    // State that the reflows below must carry over: one closed card and two typed texts.
    page.netinfo_card()->set_open(false);
    page.ipcheck_card()->input()->setText("192.168.1.99");
    page.calc_card()->input()->setText("10.0.0.0/24");
    // 800 px leaves the grid 756 px and so two columns; going back to 1100 deals the cards into
    // three again.
    for (const int width : {800, 1100}) {
        page.resize(width, 900);
        // Qt hides a widget that gets a new parent, and a layout queues the call that shows it
        // again. The visibility checks below hold only once these events have run.
        QCoreApplication::processEvents();
        EXPECT_EQ(page.grid()->column_count(), width == 800 ? 2 : 3);
        EXPECT_FALSE(page.netinfo_card()->is_open());
        EXPECT_EQ(page.ipcheck_card()->input()->text(), "192.168.1.99");
        EXPECT_EQ(page.calc_card()->input()->text(), "10.0.0.0/24");
        for (QWidget* card : {static_cast<QWidget*>(page.reach_card()), static_cast<QWidget*>(page.netinfo_card()),
                              static_cast<QWidget*>(page.calc_card()), static_cast<QWidget*>(page.ipcheck_card())})
            EXPECT_TRUE(card->isVisible()) << width;
    }
    // 2 columns: IP check under This network, calculator under Reachability.
    page.resize(800, 900);
    QCoreApplication::processEvents();
    // Cards 0 and 2 share the first column, 1 and 3 the second. The ping watch card is not part of
    // this deal.
    EXPECT_EQ(deal(*page.grid()), (QList<QList<QWidget*>>{{page.reach_card(), page.calc_card()},
                                                           {page.netinfo_card(), page.ipcheck_card()}}));
}

TEST(ToolkitPage, AReflowKeepsTheKeyboardFocus) {
    PageFixture f;
    ToolkitPage page({.scan_context = kestrovan::ui::test::make_context(f.scan)});
    page.resize(1100, 900);
    page.show();
    // focusWidget() reports a widget of the active window only, so the page has to be active
    // before focus can be checked.
    QApplication::setActiveWindow(&page);
    // Waits for the first reflow, so that the focus set below meets only the reflows of the loop.
    QTRY_COMPARE(page.grid()->column_count(), 3);
    page.ipcheck_card()->input()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), page.ipcheck_card()->input());
    // Less the 44 px around the grid, these widths give two, three and one columns, so each pass
    // moves the card to a new parent. That hides the focused input for a moment, and the focus
    // must still be there afterwards.
    for (const int width : {800, 1100, 600}) {
        page.resize(width, 900);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), page.ipcheck_card()->input()) << width;
        EXPECT_TRUE(page.ipcheck_card()->isVisible()) << width;
    }
}

TEST(ToolkitPage, ShowSyncsTheCalculatorWithAContext) {
    PageFixture f;
    f.scan->active = "192.168.1.0/24";
    ToolkitPage page({.scan_context = kestrovan::ui::test::make_context(f.scan)});
    SubnetCalcCard* calc = page.calc_card();
    // The constructor has already taken over the active subnet, before the page is shown.
    EXPECT_EQ(calc->input()->text(), "192.168.1.0/24");
    calc->input()->setText("10.5.0.0/24");
    page.show();
    EXPECT_EQ(calc->input()->text(), "192.168.1.0/24");  // the active subnet wins
    // The fixture's gateway holds .1, so the first free address offered is .2.
    EXPECT_EQ(calc->chip_texts().first(), "192.168.1.2");

    // An empty active subnet keeps the typed text; the free IPs are computed anew.
    page.hide();
    f.scan->active.clear();
    calc->input()->setText("192.168.1.128/25");
    // Drops the calls recorded so far, so that the list below holds those of the next show alone.
    f.scan->calls.clear();
    page.show();
    EXPECT_EQ(calc->input()->text(), "192.168.1.128/25");
    // Exactly one lookup, and for the typed subnet: showing the page recomputes the free addresses
    // even though the text did not change.
    EXPECT_EQ(f.scan->calls, QStringList({"taken 192.168.1.128/25"}));

    // A new scan between two shows: refresh() reads it.
    page.hide();
    f.scan->active = "192.168.1.0/24";
    // A row for .2 makes that address taken, which moves the first free one to .3.
    f.scan->rows.append({"192.168.1.2", "", ""});
    page.show();
    EXPECT_EQ(calc->chip_texts().first(), "192.168.1.3");
}

TEST(ToolkitPage, WithoutAContextTheDefaultSubnetAndNoClaims) {
    PageFixture f;
    ToolkitPage page;
    SubnetCalcCard* calc = page.calc_card();
    EXPECT_EQ(calc->input()->text(), kestrovan::scan::default_subnet());
    calc->input()->setText("10.7.0.0/24");
    page.show();
    EXPECT_EQ(calc->input()->text(), "10.7.0.0/24");
    EXPECT_EQ(calc->free_message()->text(), FREE_SCAN_HINT);
    page.ipcheck_card()->input()->setText("10.7.0.1");
    // Without a scan context the click settles on the unconfirmed text at once, and no ping is
    // counted.
    page.ipcheck_card()->check_button()->click();
    EXPECT_EQ(page.ipcheck_card()->result_label()->text(), IP_UNCONFIRMED);
    EXPECT_EQ(f.probes->count("ping"), 0);
}

TEST(ToolkitPage, HidingThePageStopsAWatch) {
    PageFixture f;
    ToolkitPage page({.scan_context = kestrovan::ui::test::make_context(f.scan)});
    page.show();
    PingWatchCard* watch = page.pingwatch_card();
    watch->input()->setText("192.168.1.22");
    watch->start_button()->click();
    ASSERT_TRUE(watch->is_watching());
    page.hide();
    // Read straight after hide(), with no events run and the first ping still held: the card
    // leaves its watching state without waiting for the worker.
    EXPECT_FALSE(watch->is_watching());
    EXPECT_EQ(watch->start_button()->text(), "Start");
    EXPECT_FALSE(watch->input()->isReadOnly());
}

}  // namespace
