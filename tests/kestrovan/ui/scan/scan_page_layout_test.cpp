// The scan page in a resized top-level host: where the table turns wide (MAC
// address and Ports shown), where the rail collapses and reopens by itself, a
// rail the user collapsed, and no phantom user widths from the flips.
#include <memory>

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest/QTest>

#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "scan_page_fixture.h"

namespace kestrovan::ui {
namespace {

class ScanPageLayout : public ScanPageFixture {
protected:
    void SetUp() override {
        ScanPageFixture::SetUp();
        store = settings();
        host = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(host.get());
        row->setContentsMargins(0, 0, 0, 0);
        page = new ScanPage({.settings_store = store});
        row->addWidget(page);
        host->resize(1800, 900);
        host->show();
        QCoreApplication::processEvents();
    }

    void width(int w) {
        host->resize(w, 900);
        QCoreApplication::processEvents();
        ASSERT_EQ(host->width(), w);
    }
    bool wide() const { return !page->_table->isColumnHidden(COL_MAC) && !page->_table->isColumnHidden(COL_PORTS); }
    bool narrow() const { return page->_table->isColumnHidden(COL_MAC) && page->_table->isColumnHidden(COL_PORTS); }
    bool rail_open() const {
        return page->_rail_open && page->_rail->width() == 300 && page->_rail_stack->currentIndex() == 0;
    }
    bool rail_collapsed() const {
        return !page->_rail_open && page->_rail->width() == 46 && page->_rail_stack->currentIndex() == 1;
    }
    void click(const char* name) {
        auto* button = page->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::shared_ptr<storage::SettingsStore> store;
    std::unique_ptr<QWidget> host;
    ScanPage* page = nullptr;
};

TEST_F(ScanPageLayout, WideBoundariesWithTheRailOpenAndCollapsed) {
    // Open: 1542 - 232 - 300 - 90 = 920. Below 1726 the rail collapses by
    // itself, so the user opens it again first.
    for (const auto& [w, is_wide] : {std::pair{1541, false}, std::pair{1542, true}}) {
        SCOPED_TRACE(w);
        width(w);
        ASSERT_TRUE(rail_collapsed());
        click("railExpandBtn");
        ASSERT_TRUE(rail_open());
        EXPECT_EQ(wide(), is_wide);
        EXPECT_EQ(narrow(), !is_wide);
        EXPECT_EQ(page->_show_wide(), is_wide);
    }
    // Collapsed: 1288 - 232 - 46 - 90 = 920.
    for (const auto& [w, is_wide] : {std::pair{1287, false}, std::pair{1288, true}, std::pair{1400, true}}) {
        SCOPED_TRACE(w);
        width(w);
        ASSERT_TRUE(rail_collapsed());
        EXPECT_EQ(wide(), is_wide);
        EXPECT_EQ(narrow(), !is_wide);
    }
    // Collapsing by hand at 1400 px turns a narrow table wide.
    click("railExpandBtn");
    EXPECT_TRUE(narrow());
    click("railCollapseBtn");
    EXPECT_TRUE(rail_collapsed());
    EXPECT_TRUE(wide());
    EXPECT_EQ(page->_table->columnWidth(COL_MAC), 162);
    EXPECT_EQ(page->_table->columnWidth(COL_HOSTNAME), 124);
}

TEST_F(ScanPageLayout, RailFollowsTheWindowUnlessTheUserCollapsedIt) {
    EXPECT_TRUE(rail_open());
    width(1725);
    EXPECT_TRUE(rail_collapsed());
    EXPECT_TRUE(page->_rail_auto_collapsed);
    width(1726);
    EXPECT_TRUE(rail_open());
    EXPECT_FALSE(page->_rail_auto_collapsed);

    width(1800);
    click("railCollapseBtn");
    EXPECT_TRUE(rail_collapsed());
    for (int w : {1500, 1800}) {
        width(w);
        EXPECT_TRUE(rail_collapsed()) << w;
        EXPECT_FALSE(page->_rail_auto_collapsed) << w;
    }
    click("railExpandBtn");
    EXPECT_TRUE(rail_open());

    // Expanded by hand in a narrow window: open until the next resize.
    width(1500);
    click("railExpandBtn");
    EXPECT_TRUE(rail_open());
    width(1501);
    EXPECT_TRUE(rail_collapsed());
    EXPECT_TRUE(page->_rail_auto_collapsed);

    // Setting the state it has changes nothing.
    const bool was_wide = page->_wide;
    page->_set_rail(false);
    EXPECT_TRUE(rail_collapsed());
    EXPECT_EQ(page->_wide, was_wide);
}

TEST_F(ScanPageLayout, NarrowWideFlipsSaveNoWidths) {
    for (int w : {1800, 1287, 1800, 1287, 1800}) {
        width(w);
        EXPECT_EQ(wide(), w == 1800) << w;
    }
    EXPECT_EQ(store->get(QStringLiteral("device_column_widths")), std::nullopt);
    EXPECT_TRUE(page->_user_widths.empty());

    // A user width on the hidden MAC column holds through the flips.
    page->_table->horizontalHeader()->resizeSection(COL_MAC, 200);
    width(1287);
    width(1800);
    EXPECT_EQ(page->_table->columnWidth(COL_MAC), 200);
    EXPECT_EQ(store->get(QStringLiteral("device_column_widths")), QStringLiteral(R"({"2": 200})"));
}

}  // namespace
}  // namespace kestrovan::ui
