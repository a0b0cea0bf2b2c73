// Screenshots of the scan page's rail (open at 1800 px, collapsed at 1280 px)
// with the sample rows and their conflict banner, and of the row menu, in
// English and Arabic; with checks of the banner, the rail and the menu's place.
#include <memory>

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest/QTest>

#include "kestrovan/ui/scan/dev_sample.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/toolkit/reachability_card.h"
#include "scan_page_fixture.h"
#include "support/ui/screenshot.h"
// After the fixture, whose test:: names are kestrovan::test's.
#include "../toolkit/fake_probes.h"

namespace kestrovan::ui {
namespace {

// Fills the page in a fixed order: rows, table state, then the status refresh, which the rail
// tests also call after changing rows and before reading the banner. Unlike those tests, it does
// not call mark_conflicts().
std::unique_ptr<ScanPage> sample_page() {
    auto page = std::make_unique<ScanPage>();
    for (DeviceEntry& d : villa_devices()) page->_model->add_device(std::make_shared<DeviceEntry>(std::move(d)));
    page->set_state(STATE_TABLE);
    page->_refresh_status(4.2);
    return page;
}

class ScanPageRailScreenshots : public ScanPageFixture {
protected:
    // The network values go into the fake that the guard already holds, before a test builds a
    // page that could ask for them.
    void SetUp() override {
        ScanPageFixture::SetUp();
        scan::NetworkInfo info;
        info.adapter = QStringLiteral("eth0");
        info.ip = QStringLiteral("192.168.1.23");
        info.netmask = QStringLiteral("255.255.255.0");
        info.gateway = QStringLiteral("192.168.1.1");
        info.dns = QStringLiteral("192.168.1.1");
        info.mode = QStringLiteral("DHCP");
        fake->info = info;
    }
    // The fake is declared before the guard, since members are built in this order and the guard
    // takes the fake. They are destroyed in reverse, so the guard goes first.
    std::shared_ptr<ui::test::FakeProbes> fake = std::make_shared<ui::test::FakeProbes>();
    ui::test::ProbesGuard probes{fake};
};

TEST_F(ScanPageRailScreenshots, RailOpenAndCollapsedWithTheConflictBanner) {
    kestrovan::test::take_screenshots(
        QStringLiteral("scan_rail"), [] { return sample_page(); }, {{1800, 1000}, {1280, 800}},
        kestrovan::test::SCREENSHOT_LANGUAGES, [](QWidget& w, const kestrovan::test::Screenshot& shot) {
            auto& page = static_cast<ScanPage&>(w);
            const std::string where = shot.path.toStdString();
            // 1726 px is the narrowest width that keeps the rail open by itself, so 1800 px gives
            // the 300 px rail and 1280 px the 46 px strip.
            const bool open = shot.size.width() >= 1726;
            EXPECT_EQ(page._rail_open, open) << where;
            EXPECT_EQ(page._rail->width(), open ? 300 : 46) << where;
            EXPECT_TRUE(page._conflict_banner->isVisible()) << where;
            EXPECT_EQ(page._conflict_ip->text(), "192.168.1.40") << where;
            // The address reads left to right in Arabic as well, although the banner around it is
            // mirrored.
            EXPECT_EQ(page._conflict_ip->layoutDirection(), Qt::LeftToRight) << where;
            // Under RTL the banner runs right to left: its dot sits at the right end.
            auto* dot = page._conflict_banner->findChild<QLabel*>(QStringLiteral("conflictDot"));
            // The dot's left edge is mapped into the banner's coordinates, so the test holds even
            // if the dot sits in a nested widget. It must lie in the left half in English and in
            // the right half in Arabic.
            const int dot_x = dot->mapTo(page._conflict_banner, QPoint(0, 0)).x();
            EXPECT_EQ(dot_x < page._conflict_banner->width() / 2, shot.language == "en") << where;
            if (open) {
                // Nothing to scroll at this height: the property says so and the thumb is not drawn.
                auto* scroll = page._rail_stack->widget(0)->findChild<QScrollArea*>(QStringLiteral("toolkitScroll"));
                QScrollBar* vsb = scroll->verticalScrollBar();
                EXPECT_FALSE(vsb->property("scrollable").toBool()) << where;
                // Compares the middle of the bar with a point a third of its height lower. On a
                // bar 600 px high these are y = 300 and y = 500, both still on the bar.
                const QPoint mid = vsb->mapTo(&page, QPoint(vsb->width() / 2, vsb->height() / 2));
                EXPECT_EQ(shot.image.pixelColor(mid), shot.image.pixelColor(mid + QPoint(0, vsb->height() / 3)))
                    << where;
                // Equal colours would also result from a thumb covering both points, so the middle
                // must differ from this token's colour too. name() leaves out the alpha value.
                EXPECT_NE(shot.image.pixelColor(mid).name(), token_color(QStringLiteral("border_strong")).name())
                    << where;
                // The cards fit the rail's width: 14 px from the edge, 12 px from the scrollbar.
                const QRect card = page._reach_card->geometry();
                const int body_w = page._toolkit_body->width();
                EXPECT_EQ(card.left(), shot.language == "en" ? 14 : 12) << where;
                // QRect::right() is the last pixel inside the card, hence the extra 1. In a body
                // of, say, 300 px, a card at 14 with a width of 274 has right() 287, and 300 - 287
                // - 1 = 12.
                EXPECT_EQ(body_w - card.right() - 1, shot.language == "en" ? 12 : 14) << where;
            }
        });
}

TEST_F(ScanPageRailScreenshots, RowMenuUnderTheActionsCell) {
    kestrovan::test::take_screenshots(
        QStringLiteral("scan_row_menu"),
        [] {
            auto page = sample_page();
            page->resize(1280, 800);
            // The page is shown and its events are processed before the click, because the menu is
            // placed by the cell's position, which depends on the finished layout.
            page->show();
            (void)QTest::qWaitForWindowExposed(page.get());
            QCoreApplication::processEvents();
            // The handler takes an index of the view's own model, not of the model behind it. The
            // check below looks up the same row and column to find the cell again.
            page->_on_device_row_clicked(page->_table->model()->index(2, COL_ACTIONS));
            return page;
        },
        {{1280, 800}}, kestrovan::test::SCREENSHOT_LANGUAGES,
        [](QWidget& w, const kestrovan::test::Screenshot& shot) {
            auto& page = static_cast<ScanPage&>(w);
            const std::string where = shot.path.toStdString();
            ASSERT_NE(page._row_menu, nullptr) << where;
            const QRect cell = page._table->visualRect(page._table->model()->index(2, COL_ACTIONS));
            // visualRect() is relative to the viewport, so the cell is mapped into the page.
            // Comparing it with the card's geometry works as long as the card's parent has the
            // same origin as the page.
            const QRect anchor(page._table->viewport()->mapTo(&page, cell.topLeft()), cell.size());
            const QRect card = page._row_menu->card->geometry();
            EXPECT_GE(card.width(), ROW_MENU_MIN_W) << where;
            // bottom() is the last pixel row of the cell, so a card that starts on that very row
            // still passes.
            EXPECT_GE(card.top(), anchor.bottom()) << where;  // below the cell
            // The card lines up with the cell's right edge in English and with its left edge in
            // Arabic, give or take 1 px.
            if (shot.language == "en") EXPECT_NEAR(card.right(), anchor.right(), 1) << where;
            else EXPECT_NEAR(card.left(), anchor.left(), 1) << where;
        });
}

}  // namespace
}  // namespace kestrovan::ui
