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
#include "kestrovan/scan_service.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/ui/scan/dev_sample.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/grouping_proxy.h"
#include "kestrovan/ui/shared/theme.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/storage/site_store.h"
#include "scan_page_fixture.h"
#include "support/scoped_env.h"
#include "support/ui/app.h"
#include "support/ui/screenshot.h"
#include "support/ui/scripted_scan.h"

namespace kestrovan::ui {
namespace {

// The Unicode marks that open and close a left-to-right isolate. The Arabic page puts them around
// a time so that its parts keep their order within right-to-left text.
const QString LRI = QString(QChar(0x2066)), PDI = QString(QChar(0x2069));

// One width for each layout: 1280 has the rail handle and no MAC column, 1600 the handle and the
// MAC column, 1800 the open rail and the MAC column.
const std::vector<QSize> SIZES{{1280, 800}, {1600, 900}, {1800, 1000}};

// Builds a page filled straight into the model, without a scan. The steps a scan would bring
// about, showing the table and refreshing the strip, are therefore done by hand after the rows are
// in.
std::unique_ptr<ScanPage> with_rows(bool grouped) {
    auto page = std::make_unique<ScanPage>();
    // The entries are moved out of a temporary list that lives until the loop ends, and the model
    // then shares each record.
    for (DeviceEntry& d : villa_devices()) page->_model->add_device(std::make_shared<DeviceEntry>(std::move(d)));
    page->set_state(STATE_TABLE);
    // The strip is refreshed after the rows are added so that it reports them.
    page->_refresh_status(12.3);
    if (grouped) {
        page->_group_toggle->setChecked(true);
        // Called directly because setChecked() does not emit clicked().
        page->_toggle_group();
    }
    return page;
}

// What each shot must show, whatever the view.
void check_frame(QWidget& w, const test::Screenshot& shot) {
    // Holds because the factories in this file build nothing but scan pages.
    auto& page = static_cast<ScanPage&>(w);
    const std::string where = shot.path.toStdString();
    const bool rtl = shot.language == "ar";
    const int width = shot.size.width();

    // Rail: open from 1726 px, else the 46 px handle; at the trailing edge.
    const bool open = width >= 1726;
    EXPECT_EQ(page._rail->width(), open ? 300 : 46) << where;
    const int rail_x = page._rail->mapTo(&page, QPoint(0, 0)).x();
    // The trailing edge is the right one in English: at 1280 the handle starts at 1234 and ends at
    // 1280, at 1800 the rail starts at 1500. In Arabic it is the left one, so the rail starts at
    // 0.
    EXPECT_EQ(rtl ? rail_x : rail_x + page._rail->width(), rtl ? 0 : page.width()) << where;

    // Toolbar on one line, the search box within its bounds, mirrored under RTL.
    const int bar_y = page._site_selector->mapTo(&page, QPoint(0, 0)).y();
    // Compares top edges with the site selector. A control that wrapped to a second line would
    // have a larger y.
    for (QWidget* c : std::initializer_list<QWidget*>{page._subnet_selector, page._search_box, page._group_toggle,
                                                      page._export_button, page._scan_split})
        EXPECT_EQ(c->mapTo(&page, QPoint(0, 0)).y(), bar_y) << where << " " << c->objectName().toStdString();
    EXPECT_GE(page._search_box->width(), 140) << where;
    EXPECT_LE(page._search_box->width(), 250) << where;
    // Measures the scan button and its options button one by one, where the line check above takes
    // them together as one split control.
    for (QWidget* c : std::initializer_list<QWidget*>{page._site_selector, page._subnet_selector, page._search_box,
                                                      page._group_toggle, page._scan_button, page._scan_options})
        EXPECT_EQ(c->height(), 31) << where << " " << c->objectName().toStdString();
    const int site_x = page._site_selector->mapTo(&page, QPoint(0, 0)).x();
    const int scan_x = page._scan_split->mapTo(&page, QPoint(0, 0)).x();
    // Site selector left of the scan button in English and right of it in Arabic, so the
    // comparison must be the opposite of rtl.
    EXPECT_EQ(site_x < scan_x, !rtl) << where;
    EXPECT_EQ(page._subnet_selector->layoutDirection(), Qt::LeftToRight) << where;

    EXPECT_EQ(page._status_strip->height(), 30) << where;
    auto* expand = page.findChild<QPushButton*>(QStringLiteral("railExpandBtn"));
    EXPECT_EQ(expand->size(), QSize(30, 30)) << where;
    // The collapse button is measured only with the rail open, while the expand button above is
    // measured at every size.
    if (open) EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("railCollapseBtn"))->size(), QSize(26, 26)) << where;
    EXPECT_EQ(page._status_strip->width(), page.width()) << where;
    // Ties the language of the shot to the direction of the application, on which the mirrored
    // checks above rest.
    EXPECT_EQ(app_is_rtl(), rtl);
}


class ScanPageScreenshots : public ScanPageFixture {};

TEST_F(ScanPageScreenshots, EmptyAndNoNetworkViews) {
    // Makes a check for one state. The inner lambda copies state and name, so it stays valid after
    // this call has returned.
    const auto check_state = [](int state, const char* name) {
        return [state, name](QWidget& w, const test::Screenshot& shot) {
            check_frame(w, shot);
            auto& page = static_cast<ScanPage&>(w);
            ASSERT_EQ(page._stack->currentIndex(), state) << shot.path.toStdString();
            QWidget* view = page._stack->currentWidget();
            EXPECT_EQ(view->objectName(), QString::fromLatin1(name));
            auto* title = view->findChild<QLabel*>(QStringLiteral("stateTitle"));
            ASSERT_NE(title, nullptr);
            // The title's parent is the centred column, whose width stays the same at every window
            // size.
            EXPECT_EQ(title->parentWidget()->width(), 380) << shot.path.toStdString();
            // The disc: 54 px, painted in its soft token at its centre.
            QLabel* disc = nullptr;
            // The disc is found by its size alone, so no other label in the view may be 54 by 54;
            // the last match would win.
            for (auto* l : view->findChildren<QLabel*>())
                if (l->size() == QSize(54, 54)) disc = l;
            ASSERT_NE(disc, nullptr) << shot.path.toStdString();
            // 54 logical pixels at a device pixel ratio of 2 make 108 real ones, which keeps the
            // disc sharp on dense screens.
            EXPECT_EQ(disc->pixmap().size(), QSize(108, 108));
            EXPECT_EQ(disc->pixmap().devicePixelRatio(), 2.0);
            // Image coordinates are real pixels. The point (10, 54) lies at mid-height, 44 pixels
            // left of the centre (54, 54), so it is inside the disc's radius of 54 but well away
            // from the middle.
            const QColor centre_ring = disc->pixmap().toImage().pixelColor(10, 54);
            // HexRgb leaves out the alpha value, so only red, green and blue are compared.
            EXPECT_EQ(centre_ring.name(QColor::HexRgb),
                      token_color(state == STATE_EMPTY ? "blue_soft" : "amber_soft").name(QColor::HexRgb));
        };
    };
    test::take_screenshots(QStringLiteral("scan_empty"), [] { return std::make_unique<ScanPage>(); }, SIZES,
                           test::SCREENSHOT_LANGUAGES, check_state(STATE_EMPTY, "scanEmptyState"));
    // Changed only after the first set of shots, since pages built from now on start in the
    // no-network state.
    set_adapter(false);
    test::take_screenshots(QStringLiteral("scan_nonet"), [] { return std::make_unique<ScanPage>(); }, SIZES,
                           test::SCREENSHOT_LANGUAGES, check_state(STATE_NO_NETWORK, "scanNoNetState"));
}

// Takes the same sample rows through both views. The frame checks are shared, and what differs
// between the views is which model the table shows.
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
                // The table shows the grouping proxy exactly when grouping is on, so this fails
                // both for a missing switch and for a needless one.
                EXPECT_EQ(page._table->model() == page._group_proxy, grouped) << where;
                // isHidden() reports whether the label itself was hidden, whatever the state of
                // its parents.
                EXPECT_FALSE(page._status_conflicts->isHidden()) << where;
            });
    }
}

// The strip while a scripted scan streams its rows, and after that scan was stopped.
TEST_F(ScanPageScreenshots, TheStripDuringAScanAndAfterAStop) {
    const QString db = tmp.filePath(QStringLiteral("profile.db"));
    auto settings_store = std::make_shared<storage::SettingsStore>(db);
    settings_store->set(storage::SCAN_SUBNET, QStringLiteral("10.77.0.0/24"));
    auto service = std::make_shared<ScanService>(
        ScanService::Stores{.settings = settings_store, .labels = std::make_shared<storage::LabelStore>(db)});
    // Recorded before a page starts a scan, as these pages are given no way of their own to answer
    // an authorization question.
    service->record_acknowledgment();
    test::ScopedScanScript script;
    const std::vector<scan::Discovered> hosts = {test::scripted_host("10.77.0.2", "AA:00:00:00:00:02"),
                                                 test::scripted_host("10.77.0.3", "AA:00:00:00:00:03"),
                                                 test::scripted_host("10.77.0.4", "AA:00:00:00:00:04", 0.3)};
    // A page whose held scan has streamed every host, its strip refreshed.
    const auto scanning = [&]() -> std::unique_ptr<ScanPage> {
        script.set({.hosts = hosts, .hold = true});
        auto page = std::make_unique<ScanPage>(ScanPage::Collaborators{.scan_service = service, .settings_store = settings_store});
        page->resize(1280, 800);
        page->_start_scan();
        // Waits for both, as the script can finish sending before the model has taken in the last
        // row. These are EXPECTs because a gtest ASSERT cannot stand in a lambda that returns a
        // value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->_model->rowCount() == 3 && script.script().streamed->load(); }, 10000));
        // The strip catches up with the model a little later, so its text gets a wait of its own.
        // The Latin digit 3 is expected in Arabic as well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->_status_devices->text().contains(QLatin1Char('3')); }, 3000));
        return page;
    };
    // The translated text up to its first placeholder; in English "Scan stopped after ". It is a
    // function because the translation depends on the language installed when the check runs.
    const auto stopped_prefix = [] {
        return QCoreApplication::translate("kestrovan", "Scan stopped after %1 s \u00B7 %2").section(QStringLiteral("%1"), 0, 0);
    };

    test::take_screenshots(
        QStringLiteral("scan_strip_scanning"), [&] { return scanning(); }, {{1280, 800}}, test::SCREENSHOT_LANGUAGES,
        [&](QWidget& w, const test::Screenshot& shot) {
            auto& page = static_cast<ScanPage&>(w);
            const std::string where = shot.path.toStdString();
            // The hold keeps the worker alive after the last host, so the shot shows a scan that
            // is still running.
            EXPECT_TRUE(page._worker && page._worker->isRunning()) << where;
            EXPECT_TRUE(page._status_devices->text().contains(QLatin1Char('3'))) << where;
            EXPECT_TRUE(page._status_scan->text().isEmpty()) << where;
            // Stopped within the check and waited for, so that the page is not deleted while its
            // worker runs.
            page._stop_scan();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page._worker; }, 10000)) << where;
        });
    test::take_screenshots(
        QStringLiteral("scan_strip_stopped"),
        [&] {
            std::unique_ptr<ScanPage> page = scanning();
            // The stop belongs to the factory here, because the shot must show the strip after the
            // run has ended.
            page->_scan_button->click();  // Stop
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
            return page;
        },
        {{1280, 800}}, test::SCREENSHOT_LANGUAGES,
        [&](QWidget& w, const test::Screenshot& shot) {
            auto& page = static_cast<ScanPage&>(w);
            const std::string where = shot.path.toStdString();
            const QString prefix = stopped_prefix();
            // translate() returns the source text when it finds no translation. Without this check
            // the comparison below would accept an English strip in the Arabic shot.
            if (shot.language == "ar") EXPECT_NE(prefix, QStringLiteral("Scan stopped after ")) << "not translated";
            EXPECT_TRUE(page._status_scan->text().startsWith(prefix)) << where << " " << page._status_scan->text().toStdString();
            EXPECT_TRUE(page._status_devices->text().contains(QLatin1Char('3'))) << where;
            // The text stands at the strip's trailing side.
            const int x = page._status_scan->mapTo(&page, QPoint(0, 0)).x();
            // At 1280 px the middle is 640: the label starts left of it in Arabic and right of it
            // in English.
            if (shot.language == "ar") EXPECT_LT(x, page.width() / 2) << where;
            else EXPECT_GT(x, page.width() / 2) << where;
        });
}

// A restored site's scan time in the banner and the strip at the window's
// widths in both languages: whole, with the stored seconds (cut, not rounded)
// in a locale whose short time has them, and in Arabic digits.
TEST_F(ScanPageScreenshots, TheLastScanTimeIsWholeInTheBannerAndTheStrip) {
    const test::ScopedZone zone("Etc/GMT-2");  // UTC+02:00
    auto sites = std::make_shared<storage::SiteStore>(tmp.filePath(QStringLiteral("profile.db")));
    const auto villa = sites->create(QStringLiteral("Villa"), QStringLiteral("10.20.0.0/24"));
    DeviceEntry cam(QStringLiteral("online"), QStringLiteral("10.20.0.5"), QStringLiteral("AA:00:00:00:00:01"),
                    QStringLiteral("Acme"), QStringLiteral("cam"), 3.0);
    // 14:32:17.999999 UTC is 16:32:17 in the zone set above. Rounding would show :18, so the first
    // case tells cutting from rounding.
    sites->save_snapshot(villa.id, QStringLiteral("10.20.0.0/24"), {cam}, QStringLiteral("2026-06-12T14:32:17.999999+00:00"));
    // Set before a page is built, since the page restores the current site and its scan time as it
    // starts.
    sites->set_current(villa.id);
    // The C locale's short time has seconds. That of ar_EG has none and gives 4:32 with its
    // afternoon mark, in Arabic-Indic digits and with right-to-left marks in the date.
    const struct {
        const char* locale;
        QString time;
    } cases[] = {{"C", QStringLiteral("12 Jun 2026 16:32:17")},
                 {"ar_EG", QStringLiteral("\u0661\u0662\u200F/\u0666\u200F/\u0662\u0660\u0662\u0666 \u0664:\u0663\u0662 \u0645")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // The locale sets the form of the time and the shot's language sets the words around it.
        // They vary independently, so each locale is tried in both languages.
        const test::ScopedLocale locale{QLocale(QString::fromLatin1(c.locale))};
        test::take_screenshots(
            QStringLiteral("scan_last_scan_time_") + QString::fromLatin1(c.locale),
            [&] { return std::make_unique<ScanPage>(ScanPage::Collaborators{.site_store = sites}); },
            {{1100, 700}, {1366, 700}, {1920, 700}}, test::SCREENSHOT_LANGUAGES,
            [&](QWidget& w, const test::Screenshot& shot) {
                SCOPED_TRACE(shot.path.toStdString());
                auto& page = static_cast<ScanPage&>(w);
                ASSERT_TRUE(page._last_scan_banner->isVisible());
                // The English page shows the bare time and the Arabic page the isolated one, so
                // the marks are part of the expected text.
                const QString run = shot.language == QLatin1String("ar") ? LRI + c.time + PDI : c.time;
                EXPECT_TRUE(page._last_scan_text->text().contains(run)) << page._last_scan_text->text().toStdString();
                EXPECT_EQ(page._status_scan->text(), fmt(QCoreApplication::translate("kestrovan", "Last scan: %1"), run));
                // The banner's text wraps within its label; the strip's stands on one line.
                QLabel* banner = page._last_scan_text;
                // Wrapped to its present width, the text needs no more height than the label has,
                // so no line is cut off.
                EXPECT_LE(banner->heightForWidth(banner->width()), banner->height());
                QLabel* strip = page._status_scan;
                // The strip does not wrap, so here the width must hold the full text.
                EXPECT_GE(strip->width(), strip->fontMetrics().horizontalAdvance(strip->text()));
                for (QWidget* label : {static_cast<QWidget*>(banner), static_cast<QWidget*>(strip)}) {
                    // Mapped to page coordinates, as a label can be large enough for its text and
                    // still reach past the page's edge.
                    const QRect on_page(label->mapTo(&page, QPoint(0, 0)), label->size());
                    EXPECT_TRUE(page.rect().contains(on_page)) << label->objectName().toStdString();
                }
            });
    }
}

}  // namespace
}  // namespace kestrovan::ui
