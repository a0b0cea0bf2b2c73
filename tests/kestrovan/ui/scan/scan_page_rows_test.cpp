// Row actions of the scan page: the drawer on the visible rows in display
// order, the row menu (one at a time, copy, closed by a streamed row) and a
// label saved through the drawer.
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "kestrovan/storage/label_store.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/drawer/device_drawer.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/shared/widgets.h"
#include "scan_page_fixture.h"
#include "table_fixtures.h"
// After the fixture, whose test:: names are kestrovan::test's.
#include "../toolkit/fake_probes.h"

namespace kestrovan::ui {
namespace {

using test_rows::dev;

// Fixture with a shown page over six known rows and a label store that the tests read directly
// while the page writes to it through the service. The tests call the page's handlers and pick
// rows by display order, because the model keeps insertion order: model rows 0 to 5 hold .50, .10,
// .40, .20, .30 and .60, so IP order reads model rows 1, 3, 4, 2, 0, 5.
class ScanPageRows : public ScanPageFixture {
protected:
    void SetUp() override {
        ScanPageFixture::SetUp();
        labels = std::make_shared<storage::LabelStore>(tmp.filePath(QStringLiteral("labels.db")));
        service = std::make_shared<ScanService>(ScanService::Stores{.settings = settings(), .labels = labels});
        page = std::make_unique<ScanPage>(ScanPage::Collaborators{.scan_service = service});
        page->resize(1280, 800);
        // Model order differs from every display order used below.
        for (const auto& [ip, mac, host] : std::vector<std::tuple<const char*, const char*, const char*>>{
                 {"10.20.0.50", "aa:00:00:00:00:05", "echo"},
                 {"10.20.0.10", "AA:00:00:00:00:01", "delta"},
                 {"10.20.0.40", nullptr, "alpha"},
                 {"10.20.0.20", "AA:00:00:00:00:02", "charlie"},
                 {"10.20.0.30", "AA:00:00:00:00:03", "bravo"},
                 {"10.20.0.60", "AA:00:00:00:00:06", "zulu"}})
            page->_model->add_device(dev(QString::fromLatin1(ip), mac ? std::optional(QString::fromLatin1(mac)) : std::nullopt,
                                         QStringLiteral("Acme"), QString::fromLatin1(host)));
        page->show();
        // Later visibility checks need a shown window. A fatal failure here makes gtest skip the
        // test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    // The view index of the `n`-th device row (0-based) the table shows, in `col`.
    QModelIndex visible_device(int n, int col) {
        // Asked for on each call, because grouping puts another model on the table.
        QAbstractItemModel* shown = page->_table->model();
        for (int r = 0, seen = 0; r < shown->rowCount(); ++r) {
            if (!page->_map_to_base_row(shown->index(r, 0))) continue;
            // Counts device rows only. With the view rows header, device, device, header, device,
            // n = 2 passes over rows 0 and 3 and returns view row 4.
            if (seen++ == n) return shown->index(r, col);
        }
        // With n or fewer device rows on show the result is an invalid index.
        return {};
    }
    // The display order as the page itself reports it, taken from model rows, so it follows sort,
    // search and grouping without reading the view.
    QStringList shown_ips() {
        QStringList out;
        for (int r : page->_visible_base_rows()) out << page->_model->device_at(r)->ip;
        return out;
    }
    DeviceDrawer* drawer() { return page->_drawer; }
    QList<MenuOverlay*> menus() {
        // A widget closed with deleteLater() stays a child of its window until its DeferredDelete
        // event is handled, so the search below would still count it. Flushing those events first
        // makes the count mean open menus.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page->window()->findChildren<MenuOverlay*>(QStringLiteral("rowMenuPopup"));
    }
    // Calls the save step directly instead of clicking the button, so an exception from the store
    // reaches the test.
    void save_label(const QString& text) {
        drawer()->label_input()->setText(text);
        drawer()->_save_label();
    }
    // The i-th entry of the open menu: 0 is Details, 1 Copy IP, 2 Copy MAC. With no menu, or with
    // i past the end, value() and the outer test give nullptr, so a caller asserts on the pointer
    // before using it.
    QPushButton* menu_row(int i) {
        return page->_row_menu ? page->_row_menu->findChildren<QPushButton*>(QStringLiteral("rowMenuItem")).value(i)
                               : nullptr;
    }

    // The drawer's live watch and the rail's network card never probe for real.
    test::ProbesGuard probes{std::make_shared<test::FakeProbes>()};
    // The very store the service holds, so a test can read what was saved, or close it to make
    // writes fail.
    std::shared_ptr<storage::LabelStore> labels;
    std::shared_ptr<ScanService> service;
    // Declared last and so destroyed first, while the service, the store and the fake probes still
    // exist.
    std::unique_ptr<ScanPage> page;
};

// Checks that the drawer gets the rows as displayed, not as stored. A click on the third visible
// row must give index 2 in a list that has the same order as the table.
TEST_F(ScanPageRows, TheDrawerOpensOnTheClickedRowOfTheDisplayOrderSortedSearchedAndGrouped) {
    page->_on_header_sort_clicked(COL_HOSTNAME);  // alpha, bravo, charlie, delta, echo, zulu
    page->_on_search_changed(QStringLiteral("l"));  // alpha, charlie, delta, zulu
    const QStringList expected{"10.20.0.40", "10.20.0.20", "10.20.0.10", "10.20.0.60"};
    ASSERT_EQ(shown_ips(), expected);
    // The third match is delta, which is model row 1. An index taken from the model would open
    // another device.
    page->_on_device_row_clicked(visible_device(2, COL_HOSTNAME));
    ASSERT_NE(drawer(), nullptr);
    EXPECT_EQ(drawer()->index(), 2);
    QStringList given;
    for (const DeviceRef& d : drawer()->devices()) given << d->ip;
    EXPECT_EQ(given, expected);
    // Compares pointers, not values: alpha is first on display and model row 2, and the drawer
    // must share that record instead of holding a copy.
    EXPECT_EQ(drawer()->devices()[0].get(), page->_model->device_at(2).get());  // the table's own records
    drawer()->_step(1);
    EXPECT_EQ(drawer()->current_device()->ip, "10.20.0.60");

    // Grouped: header rows are inert, device rows still map in display order.
    page->_on_search_changed(QString());
    page->_group_toggle->setChecked(true);
    // setChecked() does not emit clicked(), so the grouping handler is called by hand.
    page->_toggle_group();
    const QModelIndex header = page->_table->model()->index(0, COL_HOSTNAME);
    ASSERT_FALSE(page->_map_to_base_row(header));
    // Closed first, so that an open drawer after the next two clicks could only come from a header
    // row.
    drawer()->close_drawer();
    page->_on_device_row_clicked(header);
    page->_on_device_row_clicked(header.siblingAtColumn(COL_ACTIONS));
    EXPECT_FALSE(drawer()->is_open());
    EXPECT_TRUE(menus().isEmpty());
    page->_on_device_row_clicked(visible_device(2, COL_IP));
    // At least one header stands above this device, so its view row is 3 or more, yet the drawer's
    // index counts devices only and stays 2.
    EXPECT_EQ(drawer()->index(), 2);
    EXPECT_EQ(drawer()->current_device()->ip, shown_ips()[2]);
    drawer()->_step(1);
    EXPECT_EQ(drawer()->current_device()->ip, shown_ips()[3]);
}

// Follows one menu through its ways of closing: replaced by another row's menu, used, or shut by a
// row that arrives. The table is in its initial IP order here.
TEST_F(ScanPageRows, OneRowMenuAtATimeCopyIpAndAStreamedRowClosesIt) {
    page->_on_device_row_clicked(visible_device(0, COL_ACTIONS));
    ASSERT_EQ(menus().size(), 1);
    MenuOverlay* first = page->_row_menu;
    page->_on_device_row_clicked(visible_device(1, COL_ACTIONS));
    ASSERT_EQ(menus().size(), 1);
    // The first menu has already gone from the window, so the old pointer is only compared and
    // never followed.
    EXPECT_NE(page->_row_menu.data(), first);
    ASSERT_NE(menu_row(2), nullptr);
    EXPECT_EQ(menu_row(0)->text(), "Details");
    EXPECT_EQ(menu_row(1)->text(), "Copy IP");
    EXPECT_EQ(menu_row(2)->text(), "Copy MAC");
    EXPECT_EQ(page->_row_menu->min_card_width, ROW_MENU_MIN_W);

    const QString ip = page->_model->device_at(page->_visible_base_rows()[1])->ip;
    // Emptied so that the text found after the click can only come from the menu entry.
    QApplication::clipboard()->clear();
    QTest::mouseClick(menu_row(1), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), ip);
    EXPECT_TRUE(menus().isEmpty());
    EXPECT_EQ(page->_row_menu, nullptr);
    auto* t = page->window()->findChild<Toast*>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->label()->text(), "Copied — " + ip);

    page->_on_device_row_clicked(visible_device(0, COL_ACTIONS));
    ASSERT_EQ(menus().size(), 1);
    // An address the model does not hold yet, so this call inserts a row, which can shift the row
    // the menu was opened on.
    page->_model->on_discovered(*dev(QStringLiteral("10.20.0.99"), QStringLiteral("AA:00:00:00:00:99")));
    EXPECT_TRUE(menus().isEmpty());
    EXPECT_EQ(page->_row_menu, nullptr);
    // Enrichment of an existing row leaves a menu open.
    page->_on_device_row_clicked(visible_device(0, COL_ACTIONS));
    // The same address again, now with a vendor: the row is updated in place and no row moves, so
    // the menu may stay.
    page->_model->on_device_found(*dev(QStringLiteral("10.20.0.99"), QStringLiteral("AA:00:00:00:00:99"), "Acme"));
    EXPECT_EQ(menus().size(), 1);
}

TEST_F(ScanPageRows, CopyMacIsDisabledWithoutAMacAndDetailsOpensTheDrawer) {
    page->_on_header_sort_clicked(COL_HOSTNAME);  // alpha (no MAC) first
    page->_on_device_row_clicked(visible_device(0, COL_ACTIONS));
    ASSERT_NE(menu_row(2), nullptr);
    EXPECT_FALSE(menu_row(2)->isEnabled());
    // A known text, so that a copy made in spite of the disabled entry would show.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    QTest::mouseClick(menu_row(2), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "untouched");
    // The disabled entry swallows the click, so the menu stays open and its first entry can still
    // be used.
    EXPECT_EQ(menus().size(), 1);
    QTest::mouseClick(menu_row(0), Qt::LeftButton);
    EXPECT_TRUE(menus().isEmpty());
    ASSERT_NE(drawer(), nullptr);
    EXPECT_EQ(drawer()->current_device()->ip, "10.20.0.40");
    // Details hands over the whole displayed list, as a row click does, not just the one device.
    EXPECT_EQ(drawer()->devices().size(), 6u);
}

TEST_F(ScanPageRows, ALabelSavedThroughTheDrawerPersistsByMacAndRepaintsTheRow) {
    page->_on_device_row_clicked(visible_device(0, COL_HOSTNAME));  // 10.20.0.10 in IP order
    ASSERT_NE(drawer(), nullptr);
    ASSERT_EQ(drawer()->current_device()->ip, "10.20.0.10");
    // Created after the drawer has opened, so it records only changes made by the saves.
    QSignalSpy changed(page->_model, &QAbstractItemModel::dataChanged);
    save_label(QStringLiteral("  Front door  "));
    // Three rules in one check: the text is trimmed, the label is keyed by MAC, and a lower-case
    // MAC finds the entry of a row that has it in upper case.
    EXPECT_EQ(labels->get(QStringLiteral("aa:00:00:00:00:01")), QStringLiteral("Front door"));
    const DeviceRef& row = page->_model->device_at(1);
    EXPECT_EQ(row->label, "Front door");
    EXPECT_TRUE(row->label_confirmed);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(page->_model->index(1, COL_LABEL).data().toString(), "Front door");

    save_label(QString());
    // An empty label removes the entry: the store reports no value, not an empty string.
    EXPECT_EQ(labels->get(QStringLiteral("AA:00:00:00:00:01")), std::nullopt);
    EXPECT_EQ(row->label, "");
    EXPECT_FALSE(row->label_confirmed);

    // A lower-case MAC in the table is stored upper case and still found.
    page->_persist_device_label(QStringLiteral("aa:00:00:00:00:05"), QStringLiteral("Rack"));
    // The whole map is compared, so this also proves that the label cleared above left nothing
    // behind.
    EXPECT_EQ(labels->all(), (std::map<QString, QString>{{"AA:00:00:00:00:05", "Rack"}}));
    EXPECT_EQ(page->_model->device_at(0)->label, "Rack");
    // A MAC no row holds: stored, no row changes.
    page->_persist_device_label(QStringLiteral("AA:00:00:00:00:77"), QStringLiteral("Gone"));
    EXPECT_EQ(labels->get(QStringLiteral("AA:00:00:00:00:77")), QStringLiteral("Gone"));
}

// A label must reach the store before the row is touched. When the write throws, the row keeps its
// empty, unconfirmed label and no toast is on show.
TEST_F(ScanPageRows, AFailedStoreWriteReachesTheDrawerAndLeavesTheRow) {
    page->_on_device_row_clicked(visible_device(0, COL_HOSTNAME));
    ASSERT_NE(drawer(), nullptr);
    labels->close();  // every statement now fails
    EXPECT_ANY_THROW(save_label(QStringLiteral("Front door")));
    // Through the drawer's Save button the failure is caught there.
    QTest::mouseClick(drawer()->save_button(), Qt::LeftButton);
    auto* t = page->window()->findChild<Toast*>();
    EXPECT_TRUE(!t || !t->isVisible());
    EXPECT_EQ(page->_model->device_at(1)->label, "");
    EXPECT_FALSE(page->_model->device_at(1)->label_confirmed);
}

// The drawer belongs to the window, so it can outlive the page that opened it. Its save must then
// do nothing, without reaching for the deleted page. This test builds its own window and page and
// shares only the fixture's service and store.
TEST_F(ScanPageRows, ADrawerThatOutlivesItsPageSavesNothingAndSaysNothing) {
    QWidget window;
    window.resize(1280, 800);
    auto* inner = new ScanPage(ScanPage::Collaborators{.scan_service = service});
    inner->setParent(&window);
    inner->_model->add_device(dev(QStringLiteral("10.20.0.10"), QStringLiteral("AA:00:00:00:00:01")));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    inner->_on_device_row_clicked(inner->_table->model()->index(0, COL_HOSTNAME));
    // A QPointer turns null when its object dies, so the check after the delete shows whether the
    // drawer went with the page.
    QPointer<DeviceDrawer> kept = window.findChild<DeviceDrawer*>();
    ASSERT_TRUE(kept);
    delete inner;
    ASSERT_TRUE(kept);  // a child of the window, not of the page
    kept->label_input()->setText(QStringLiteral("Front door"));
    QTest::mouseClick(kept->save_button(), Qt::LeftButton);
    EXPECT_EQ(labels->get(QStringLiteral("AA:00:00:00:00:01")), std::nullopt);
    auto* t = window.findChild<Toast*>();
    EXPECT_TRUE(!t || !t->isVisible());
}

}  // namespace
}  // namespace kestrovan::ui
