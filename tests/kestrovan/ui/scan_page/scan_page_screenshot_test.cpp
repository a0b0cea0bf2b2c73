// Screenshots of the scan page in English and Arabic at three window sizes:
// the empty view, the no-network view, and the sample rows flat and grouped;
// with geometry checks of the toolbar, the rail, the state column and the
// strip at each size.
#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest/QTest>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/dev_sample.h"
#include "kestrovan/ui/device_model.h"
#include "kestrovan/ui/scan_page/device_table_view.h"
#include "kestrovan/ui/scan_page/grouping_proxy.h"
#include "kestrovan/ui/theme.h"
#include "kestrovan/ui/scan_page/scan_page.h"
#include "scan_page_fixture.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

// Builds scan pages, has the screenshot helper shoot them at each size and language, and checks
// widget geometry on every shot. Each test passes a factory for a fresh page and a check that
// receives that page with the shot's size, language and path. All the checks go through
// check_frame() first, then test what is particular to the view. The expected values follow from
// the shot's width and language, so a size added here is held to the same width thresholds: of
// these three, only 1800 opens the rail, while 1600 and 1800 both show the MAC column.
const std::vector<QSize> SIZES{{1280, 800}, {1600, 900}, {1800, 1000}};

std::unique_ptr<ScanPage> with_rows(bool grouped) {
    auto page = std::make_unique<ScanPage>();
    // Each sample entry is moved into a shared_ptr of its own, which the model takes as a row.
    for (DeviceEntry& d : villa_devices()) page->_model->add_device(std::make_shared<DeviceEntry>(std::move(d)));
    page->set_state(STATE_TABLE);
    page->_refresh_status(12.3);
    if (grouped) {
        // setChecked() emits no clicked(), so the grouping is applied by the direct call that
        // follows, with the button already in its checked state.
        page->_group_toggle->setChecked(true);
        page->_toggle_group();
    }
    return page;
}

// What each shot must show, whatever the view.
void check_frame(QWidget& w, const test::Screenshot& shot) {
    // The cast is unchecked: a factory used with this check has to return a ScanPage.
    auto& page = static_cast<ScanPage&>(w);
    const std::string where = shot.path.toStdString();
    const bool rtl = shot.language == "ar";
    const int width = shot.size.width();

    // Rail: open from 1726 px, else the 46 px handle; at the trailing edge.
    const bool open = width >= 1726;
    EXPECT_EQ(page._rail->width(), open ? 300 : 46) << where;
    const int rail_x = page._rail->mapTo(&page, QPoint(0, 0)).x();
    // Positions are mapped to the page because the widgets may sit in nested parents. On a page
    // 1280 wide the 46 px handle starts at x = 1234 in English and at x = 0 in Arabic.
    EXPECT_EQ(rtl ? rail_x : rail_x + page._rail->width(), rtl ? 0 : page.width()) << where;

    // Toolbar on one line, the search box within its bounds, mirrored under RTL.
    const int bar_y = page._site_selector->mapTo(&page, QPoint(0, 0)).y();
    for (QWidget* c : std::initializer_list<QWidget*>{page._subnet_selector, page._search_box, page._group_toggle,
                                                      page._export_button, page._scan_split})
        EXPECT_EQ(c->mapTo(&page, QPoint(0, 0)).y(), bar_y) << where << " " << c->objectName().toStdString();
    EXPECT_GE(page._search_box->width(), 140) << where;
    EXPECT_LE(page._search_box->width(), 250) << where;
    for (QWidget* c : std::initializer_list<QWidget*>{page._site_selector, page._subnet_selector, page._search_box,
                                                      page._group_toggle, page._scan_button, page._scan_options})
        EXPECT_EQ(c->height(), 31) << where << " " << c->objectName().toStdString();
    const int site_x = page._site_selector->mapTo(&page, QPoint(0, 0)).x();
    const int scan_x = page._scan_split->mapTo(&page, QPoint(0, 0)).x();
    EXPECT_EQ(site_x < scan_x, !rtl) << where;
    // The subnet selector keeps left to right even in Arabic, while the toolbar around it is
    // mirrored.
    EXPECT_EQ(page._subnet_selector->layoutDirection(), Qt::LeftToRight) << where;

    EXPECT_EQ(page._status_strip->height(), 30) << where;
    auto* expand = page.findChild<QPushButton*>(QStringLiteral("railExpandBtn"));
    EXPECT_EQ(expand->size(), QSize(30, 30)) << where;
    // The collapse button is looked up only with the rail open; the expand button above is
    // expected in both states.
    if (open) EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("railCollapseBtn"))->size(), QSize(26, 26)) << where;
    EXPECT_EQ(page._status_strip->width(), page.width()) << where;
    EXPECT_EQ(app_is_rtl(), rtl);
}


class ScanPageScreenshots : public ScanPageFixture {};

TEST_F(ScanPageScreenshots, EmptyAndNoNetworkViews) {
    // Returns the check for one view. State and name are captured by value because the returned
    // lambda runs after this call has ended.
    const auto check_state = [](int state, const char* name) {
        return [state, name](QWidget& w, const test::Screenshot& shot) {
            check_frame(w, shot);
            auto& page = static_cast<ScanPage&>(w);
            // A failed ASSERT here leaves only this lambda, so the rest of this shot's checks are
            // skipped.
            ASSERT_EQ(page._stack->currentIndex(), state) << shot.path.toStdString();
            QWidget* view = page._stack->currentWidget();
            EXPECT_EQ(view->objectName(), QString::fromLatin1(name));
            auto* title = view->findChild<QLabel*>(QStringLiteral("stateTitle"));
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->parentWidget()->width(), 380) << shot.path.toStdString();
            // The disc: 54 px, painted in its soft token at its centre.
            QLabel* disc = nullptr;
            // The disc is recognised by its size alone; if several labels measured 54 by 54, the
            // last would be taken.
            for (auto* l : view->findChildren<QLabel*>())
                if (l->size() == QSize(54, 54)) disc = l;
            ASSERT_NE(disc, nullptr) << shot.path.toStdString();
            EXPECT_EQ(disc->pixmap().size(), QSize(108, 108));
            EXPECT_EQ(disc->pixmap().devicePixelRatio(), 2.0);
            // The sample is in device pixels: at ratio 2, (10, 54) lies halfway down and 5 logical
            // px in from the left edge, inside the disc but away from its middle.
            const QColor centre_ring = disc->pixmap().toImage().pixelColor(10, 54);
            EXPECT_EQ(centre_ring.name(QColor::HexRgb),
                      token_color(state == STATE_EMPTY ? "blue_soft" : "amber_soft").name(QColor::HexRgb));
        };
    };
    test::take_screenshots(QStringLiteral("scan_empty"), [] { return std::make_unique<ScanPage>(); }, SIZES,
                           test::SCREENSHOT_LANGUAGES, check_state(STATE_EMPTY, "scanEmptyState"));
    // Has to come between the two runs: the same plain factory is expected to open on the empty
    // view before it and on the no-network view after it.
    set_adapter(false);
    test::take_screenshots(QStringLiteral("scan_nonet"), [] { return std::make_unique<ScanPage>(); }, SIZES,
                           test::SCREENSHOT_LANGUAGES, check_state(STATE_NO_NETWORK, "scanNoNetState"));
}

TEST_F(ScanPageScreenshots, RowsFlatAndGrouped) {
    for (const bool grouped : {false, true}) {
        test::take_screenshots(
            grouped ? QStringLiteral("scan_grouped") : QStringLiteral("scan_rows"),
            [grouped] { return with_rows(grouped); }, SIZES, test::SCREENSHOT_LANGUAGES,
            [grouped](QWidget& w, const test::Screenshot& shot) {
                check_frame(w, shot);
                auto& page = static_cast<ScanPage&>(w);
                const std::string where = shot.path.toStdString();
                // Wide from 920 px of table room: 1600 with the handle, 1800 with the rail.
                const bool wide = shot.size.width() >= 1600;
                EXPECT_EQ(page._table->isColumnHidden(COL_MAC), !wide) << where;
                EXPECT_EQ(page._table->rowHeight(0), 38) << where;
                // The table reads from the grouping proxy exactly when grouped, so the flat run
                // also proves that the proxy is not left in place.
                EXPECT_EQ(page._table->model() == page._group_proxy, grouped) << where;
                // isHidden() reads the widget's own flag, so this holds whether or not its parents
                // are on screen.
                EXPECT_FALSE(page._status_conflicts->isHidden()) << where;
            });
    }
}

}  // namespace
}  // namespace kestrovan::ui
