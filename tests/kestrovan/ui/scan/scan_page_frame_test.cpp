// The scan page's frame over scripted adapters and a temporary profile: the
// state it starts in, the Scan button and "Try again", the settings queries,
// the developer switch, the column widths and their saved text, the slot
// boundary, the status strip and its time stamps.
#include "kestrovan/ui/scan/scan_page.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

#include "kestrovan/scan/host_seams.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/storage/db.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
#include "kestrovan/ui/scan/scan_progress.h"
#include "scan_page_fixture.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/ui/app.h"
#include "table_fixtures.h"

namespace kestrovan::ui {
namespace {

using test_rows::dev;

// U+2066 opens a left-to-right isolate and U+2069 below closes it. Both are invisible, so the
// tests compare them explicitly; printed, "12.3" with and without them looks the same.
const QString LRI = QString(QChar(0x2066));
const QString PDI = QString(QChar(0x2069));

// Walks all levels, hidden files included, but lists no folders: a tree of empty folders gives an
// empty list. QDirIterator promises no order, so compare the result only with an empty list or
// sort it first.
QStringList files_under(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    return out;
}

QString child_text(QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

TEST_F(ScanPageFixture, WithoutCollaboratorsShowsTheEmptyViewAndMakesNoService) {
    ScanPage page;
    EXPECT_EQ(page._stack->currentIndex(), STATE_EMPTY);
    EXPECT_EQ(page._stack->currentWidget()->objectName(), "scanEmptyState");
    EXPECT_EQ(child_text(page._stack->currentWidget(), "stateTitle"), "No devices yet");
    EXPECT_TRUE(page._quick_ports);
    EXPECT_EQ(page._target_subnet, "10.20.0.0/24");
    EXPECT_EQ(page._subnet_selector->text(), QStringLiteral("10.20.0.0/24  \u25BE"));
    EXPECT_EQ(page._site_selector->text(), QStringLiteral("Default site  \u25BE"));
    EXPECT_TRUE(page._scan_button->isEnabled());
    EXPECT_TRUE(page._scan_button->toolTip().isEmpty());

    // The banner area: the three hidden children, in order.
    QStringList banners;
    // Direct children only, or the labels and buttons inside each banner would join the list. The
    // check uses isHidden() because the page has not been shown yet: isVisible() would be false
    // here even for a banner nobody had hidden.
    for (QWidget* w : page._banners->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        banners << w->objectName();
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    }
    EXPECT_EQ(banners, (QStringList{"lastScanBanner", "conflictBanner", "npcapHint"}));

    // Building and showing start nothing and open no store.
    page.resize(1280, 800);
    page.show();
    // Runs what showing the page has queued, so that a scan, timer or store opened by a posted
    // event would be caught by the checks below.
    QCoreApplication::processEvents();
    for (auto* timer : page.findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(page._progress_line->animation()->state(), QAbstractAnimation::Stopped);
    EXPECT_TRUE(page.findChildren<QThread*>().isEmpty());
    EXPECT_EQ(page._scan_service, nullptr);
    // Has to come before the _service() call further down: LOCALAPPDATA points at this folder, and
    // making the service puts files there.
    EXPECT_EQ(files_under(tmp.path()), QStringList());
    EXPECT_NE(page._stack->currentIndex(), STATE_SCANNING);

    // The first need makes the service, which opens its own profile.
    ScanService& service = page._service();
    // The reference is to the object the page itself holds, and a second call hands out the same
    // one, so it must not be kept beyond the page.
    EXPECT_EQ(&service, page._scan_service.get());
    EXPECT_EQ(&page._service(), &service);
    EXPECT_FALSE(files_under(tmp.path()).isEmpty());
}

// A profile that cannot be opened: the service is not kept, the next need
// tries again, and the failure is a typed error for the slot boundary.
TEST_F(ScanPageFixture, ServiceThatCannotOpenItsStoresIsNotKept) {
    // A plain file where a folder is expected: nothing can be created below its path, whatever
    // rights the user running the test has.
    QFile blocker(tmp.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Overrides the fixture's LOCALAPPDATA for this test. It is declared before the page, so the
    // page is destroyed while the override is still in place.
    test::ScopedEnv broken("LOCALAPPDATA", blocker.fileName().toStdString());
    ScanPage page;
    EXPECT_THROW(page._service(), storage::StoreUnavailableError);
    EXPECT_EQ(page._scan_service, nullptr);
    // The empty view's Scan Site button: the failure ends its slot, logged.
    page.resize(1280, 800);
    page.show();
    // Capturing starts after the direct _service() call, so the single error counted below belongs
    // to the click alone.
    test::LogCapture log(log::Level::Error);
    // The click runs its slot before it returns, so the log can be read on the next line without
    // waiting. The exception has to stop inside that slot: Qt does not support exceptions passing
    // through its event delivery.
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("stateScanButton")), Qt::LeftButton);
    const auto errors = log.messages(log::Level::Error, "kestrovan.ui.scan_page");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ScanPage._start_scan"), std::string::npos) << errors[0];
    // The service is needed before a worker can exist, so the failure leaves no half-started run
    // and the view stays where it was.
    EXPECT_EQ(page._worker, nullptr);
    EXPECT_EQ(page._stack->currentIndex(), STATE_EMPTY);

    // The same page succeeds once the variable names a real folder, which shows that the path is
    // read at each attempt and the earlier failure is not remembered. The temporary byte array
    // lives until the end of this statement, long enough for the call.
    broken.set(tmp.path().toUtf8().constData());
    EXPECT_NO_THROW(page._service());
    EXPECT_NE(page._scan_service, nullptr);
}

TEST_F(ScanPageFixture, WithoutAdapterShowsNoNetworkUntilTryAgainFindsOne) {
    // Replaces the fixture's eth0 before the page is built, so that neither the constructor nor
    // the show can see an adapter.
    set_adapter(false);
    ScanPage page;
    page.resize(1280, 800);
    page.show();
    EXPECT_EQ(page._stack->currentIndex(), STATE_NO_NETWORK);
    EXPECT_EQ(page._stack->currentWidget()->objectName(), "scanNoNetState");
    EXPECT_FALSE(page._scan_button->isEnabled());
    EXPECT_FALSE(page._scan_options->isEnabled());
    EXPECT_EQ(page._scan_button->toolTip(), "Select a network adapter");
    // The empty view's own button is left alone: the scan start checks itself.
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("stateScanButton"))->isEnabled());

    auto* retry = page.findChild<QPushButton*>(QStringLiteral("stateRetryButton"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->icon().isNull());
    // First press with still no adapter: the page has to stay in the no-network state and keep its
    // Scan button disabled.
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(page._stack->currentIndex(), STATE_NO_NETWORK);
    EXPECT_FALSE(page._scan_button->isEnabled());

    // An adapter appears; a target chosen before gives way to the detected one.
    set_adapter(true);
    page._target_subnet = QStringLiteral("172.16.5.0/24");
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(page._stack->currentIndex(), STATE_EMPTY);
    EXPECT_EQ(page._target_subnet, "10.20.0.0/24");
    EXPECT_EQ(page._subnet_selector->text(), QStringLiteral("10.20.0.0/24  \u25BE"));
    EXPECT_TRUE(page._scan_button->isEnabled());
    EXPECT_TRUE(page._scan_options->isEnabled());
    EXPECT_TRUE(page._scan_button->toolTip().isEmpty());
}

// One page serves all rows while the store changes under it, so the queries have to read the store
// on each call and not a copy taken by the constructor.
TEST_F(ScanPageFixture, SettingsSubnetAndTimeout) {
    auto store = settings();
    ScanPage page({.settings_store = store});
    struct Case {
        std::optional<QString> stored;
        std::optional<QString> expected;
    };
    const Case subnets[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("  10.0.0.5/24 "), QStringLiteral("10.0.0.5/24")},
        {QStringLiteral("192.168.1.37/24"), QStringLiteral("192.168.1.37/24")},
        {QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.5")},
        {QStringLiteral("10.0.0.0/255.255.255.0"), QStringLiteral("10.0.0.0/255.255.255.0")},
        {QStringLiteral("10.0.0.0/33"), std::nullopt},
        {QStringLiteral("router"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("192.168.1"), std::nullopt},
        {QStringLiteral("010.1.1.1"), std::nullopt},
    };
    for (const Case& c : subnets) {
        SCOPED_TRACE(c.stored.value_or("<unset>").toStdString());
        if (c.stored) store->set(storage::SCAN_SUBNET, *c.stored);
        EXPECT_EQ(page._settings_subnet(), c.expected);
        // Every show takes the stored value, or the detected subnet.
        page.show();
        EXPECT_EQ(page._target_subnet, c.expected.value_or(QStringLiteral("10.20.0.0/24")));
        EXPECT_EQ(page._subnet_selector->text(), page._target_subnet + QStringLiteral("  \u25BE"));
        // Showing a widget that is already visible sends no new show event, so without this the
        // next row would still see the previous target.
        page.hide();
    }

    // Numbers are held within 100 to 10000 ms: 50 is raised to 100 and 20000 cut to 10000. Text
    // that is no number gives the default of 1000, as does an unset key, whose row must again come
    // first.
    const std::pair<std::optional<QString>, int> timeouts[] = {
        {std::nullopt, 1000}, {QStringLiteral("2500"), 2500}, {QStringLiteral("50"), 100},
        {QStringLiteral("20000"), 10000}, {QStringLiteral("soon"), 1000}};
    auto fresh = settings(QStringLiteral("timeouts.db"));
    ScanPage timed({.settings_store = fresh});
    for (const auto& [stored, expected] : timeouts) {
        if (stored) fresh->set(storage::SCAN_TIMEOUT_MS, *stored);
        EXPECT_EQ(timed._timeout_ms(), expected) << stored.value_or("<unset>").toStdString();
    }

    // Without a settings store both queries answer as they do for an unset key, and neither
    // throws.
    ScanPage bare;
    EXPECT_EQ(bare._settings_subnet(), std::nullopt);
    EXPECT_EQ(bare._timeout_ms(), 1000);
}

TEST_F(ScanPageFixture, DevModeIsExactlyOneAndGatesTheSampleButton) {
    // A null pointer stands for the unset variable, as distinct from one set to empty text. "01",
    // " 1" and "1 " are refused, so the value is compared as text, neither trimmed nor read as a
    // number.
    const std::pair<const char*, bool> cases[] = {{nullptr, false}, {"", false},   {"true", false}, {"01", false},
                                                  {" 1", false},    {"1 ", false}, {"1", true}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value ? value : "<unset>");
        // Must be in place before the page is built, since the toolbar gets its sample button, or
        // not, during construction.
        test::ScopedEnv env("KESTROVAN_DEV", value);
        EXPECT_EQ(dev_mode(), expected);
        ScanPage page;
        auto* sample = page._toolbar->findChild<QPushButton*>(QStringLiteral("devLoadSampleButton"));
        EXPECT_EQ(sample != nullptr, expected);
        // Without it: two selectors, search, space, Group, Export CSV, Scan split.
        EXPECT_EQ(page._toolbar->layout()->count(), expected ? 8 : 7);
    }
}

// The horizontal centre of the opaque pixels, as a fraction of the width.
double ink_centre(const QImage& image) {
    double sum = 0, weight = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Weighting by alpha lets the soft edge pixels count in part. Adding 0.5 takes each
            // pixel at its middle, which makes mirroring exact: ink only in column 0 of 4 gives
            // 0.5 / 4 = 0.125, and in column 3 gives 3.5 / 4 = 0.875, which is 1 - 0.125.
            const double a = image.pixelColor(x, y).alphaF();
            sum += a * (x + 0.5);
            weight += a;
        }
    // An image without ink has no centre; 0.5 avoids dividing zero by zero. It would also pass the
    // mirror comparison, as 1 - 0.5 is 0.5, so callers need a separate check that the ink is off
    // centre.
    return weight > 0 ? sum / weight / image.width() : 0.5;
}

// Right to left: the play glyph points along the reading direction, the stop
// glyph and the subnet text do not turn.
TEST_F(ScanPageFixture, RightToLeftMirrorsOnlyThePlayGlyph) {
    auto images = [](ScanPage& page) {
        auto* state_button = page.findChild<QPushButton*>(QStringLiteral("stateScanButton"));
        return std::tuple{page._scan_play_icon.pixmap(QSize(16, 13), 2.0).toImage(),
                          page._scan_stop_icon.pixmap(QSize(16, 13), 2.0).toImage(),
                          state_button->icon().pixmap(QSize(13, 13), 2.0).toImage()};
    };
    // Built, and its images taken, before the direction changes below. Drawn later, they could
    // come out mirrored as well and the comparison would mean nothing.
    ScanPage ltr_page;
    EXPECT_EQ(ltr_page._scan_button->iconSize(), QSize(16, 13));
    EXPECT_EQ(ltr_page._group_toggle->iconSize(), QSize(16, 13));
    const auto [play, stop, state_play] = images(ltr_page);
    // Sets the direction before the second page is built, so its icons and selectors are made
    // right to left from the start.
    test::ScopedLayoutDirection rtl(Qt::RightToLeft);
    ScanPage rtl_page;
    const auto [rtl_play, rtl_stop, rtl_state_play] = images(rtl_page);
    // Drawn mirrored, not flipped after drawing: compare where the ink sits.
    EXPECT_NEAR(ink_centre(rtl_play), 1.0 - ink_centre(play), 0.02);
    // Guards the comparison above: a blank or symmetric glyph has its centre at 0.5 and would pass
    // as its own mirror image.
    EXPECT_LT(ink_centre(play), 0.45);
    EXPECT_NEAR(ink_centre(rtl_state_play), 1.0 - ink_centre(state_play), 0.02);
    EXPECT_LT(ink_centre(state_play), 0.5);
    // Compared pixel by pixel, unlike the play glyph, because this one must not change at all.
    EXPECT_EQ(rtl_stop, stop);
    // The subnet is digits, dots and a slash, which have to read left to right in any language;
    // the site name follows the page's direction.
    EXPECT_EQ(rtl_page._subnet_selector->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(rtl_page._site_selector->layoutDirection(), Qt::RightToLeft);
}

// ---------------------------------------------------------------- column widths

TEST_F(ScanPageFixture, LoadingStoredWidths) {
    struct Case {
        std::optional<QString> stored;
        ColumnWidths expected;
    };
    // A width of zero or less drops only its own entry, even under the key "x", but "x" with a
    // usable width of 120 costs the whole text. Fractions are cut, so 230.9 gives 230, and "230"
    // in quotes is read as a number. 4294967296 is 2^32, too large for a 32-bit int, which would
    // wrap it to 0. A repeated key takes its last value. In the last row, the brace inside a
    // quoted key must not end the object.
    const Case cases[] = {
        {std::nullopt, {}},
        {QStringLiteral(""), {}},
        {QStringLiteral("[230]"), {}},
        {QStringLiteral("\"230\""), {}},
        {QStringLiteral("{4: 230"), {}},
        {QStringLiteral(R"({"2": 0, "4": 230})"), {{4, 230}}},
        {QStringLiteral(R"({"x": 0, "4": 230})"), {{4, 230}}},
        {QStringLiteral(R"({"x": 120, "4": 230})"), {}},
        {QStringLiteral(R"({"4": 230.9})"), {{4, 230}}},
        {QStringLiteral(R"({"4": "230"})"), {{4, 230}}},
        {QStringLiteral(R"({"4": null})"), {}},
        {QStringLiteral(R"({"4": true})"), {}},
        {QStringLiteral(R"({"4": 4294967296})"), {}},
        {QStringLiteral(R"({"4": -5, "3": 90})"), {{3, 90}}},
        {QStringLiteral(R"({"12": 100})"), {{12, 100}}},
        {QStringLiteral(R"( {"7": 180, "4": 230, "7": 190} )"), {{7, 190}, {4, 230}}},
        {QStringLiteral(R"({"7": 180, "k\"}": 0, "4": 230})"), {{7, 180}, {4, 230}}},
    };
    auto store = settings();
    ScanPage page({.settings_store = store});
    // The store is still empty when this page is built. The loop then calls the loader directly,
    // which returns the widths.
    EXPECT_EQ(page._user_widths, ColumnWidths{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<unset>").toStdString());
        if (c.stored) store->set(QStringLiteral("device_column_widths"), *c.stored);
        EXPECT_EQ(page._load_column_widths(), c.expected);
    }
    // What the constructor loads is what the columns get.
    ScanPage loaded({.settings_store = store});
    // The store still holds the last row of the table above, so a row added at its end changes
    // what is expected here.
    EXPECT_EQ(loaded._user_widths, (ColumnWidths{{7, 180}, {4, 230}}));
}

TEST_F(ScanPageFixture, UserWidthsWinAndAreSavedInTheirOrder) {
    auto store = settings();
    // Label is column 7 and hostname column 4. Storing 7 first makes the order visible: a save
    // that sorted by column number would write 4 before 7.
    store->set(QStringLiteral("device_column_widths"), QStringLiteral(R"({"7": 180, "4": 230})"));
    ScanPage page({.settings_store = store});
    QHeaderView* header = page._table->horizontalHeader();
    EXPECT_EQ(page._table->columnWidth(COL_HOSTNAME), 230);
    EXPECT_EQ(page._table->columnWidth(COL_LABEL), 180);
    // Vendor has no stored width, so it gets its default, next to two columns that have the
    // user's.
    EXPECT_EQ(page._table->columnWidth(COL_VENDOR), 190);
    EXPECT_TRUE(page._table->isColumnHidden(COL_MAC));
    EXPECT_TRUE(page._table->isColumnHidden(COL_PORTS));
    EXPECT_EQ(header->minimumSectionSize(), 44);

    // Asks the store anew each time, so each check sees what the last resize wrote rather than
    // what the page remembers.
    auto saved = [&] { return store->get(QStringLiteral("device_column_widths")).value_or("<unset>"); };
    header->resizeSection(COL_VENDOR, 240);  // a drag step
    EXPECT_EQ(saved(), R"({"7": 180, "4": 230, "3": 240})");
    // Column 4 already has an entry, so its width changes in place; vendor, new in the step
    // before, was added at the end.
    header->resizeSection(COL_HOSTNAME, 250);
    EXPECT_EQ(saved(), R"({"7": 180, "4": 250, "3": 240})");
    const int actions = page._table->columnWidth(COL_ACTIONS);  // 30, held at the 44 px section minimum
    // The actions column is not the user's to set: its new width is not saved, and applying the
    // widths again puts the old one back while vendor keeps its 240.
    header->resizeSection(COL_ACTIONS, 60);
    EXPECT_EQ(saved(), R"({"7": 180, "4": 250, "3": 240})");
    page._apply_column_widths(page._table);
    EXPECT_EQ(page._table->columnWidth(COL_ACTIONS), actions);
    EXPECT_EQ(page._table->columnWidth(COL_VENDOR), 240);

    // A double-click on a border fits the column and keeps that width.
    page._model->add_device(dev("10.0.0.1", "AA:00:00:00:00:01", "Vendor", QString(60, QChar('h'))));
    // Calls the slot directly instead of aiming a double-click at a border. The 60-character host
    // name above makes the fitted width larger than the 250 px set before, so the fit is sure to
    // change something.
    page._on_section_auto_fit(COL_HOSTNAME);
    const int fitted = page._table->columnWidth(COL_HOSTNAME);
    EXPECT_GT(fitted, 250);
    EXPECT_EQ(saved(), QStringLiteral(R"({"7": 180, "4": %1, "3": 240})").arg(fitted));

    // A fresh profile: first-set order, exact form.
    auto fresh = settings(QStringLiteral("fresh.db"));
    ScanPage other({.settings_store = fresh});
    EXPECT_EQ(other._table->columnWidth(COL_HOSTNAME), 200);
    EXPECT_EQ(other._table->columnWidth(COL_LABEL), 260);
    // Hostname before label, the reverse of the stored order above, so that the saved text has to
    // follow the order in which widths were first set. Its spaces after colons and commas are part
    // of what is compared.
    other._table->horizontalHeader()->resizeSection(COL_HOSTNAME, 230);
    other._table->horizontalHeader()->resizeSection(COL_LABEL, 180);
    EXPECT_EQ(fresh->get(QStringLiteral("device_column_widths")), QStringLiteral(R"({"4": 230, "7": 180})"));
}

// A store failure inside a slot or event handler is logged on the page's
// logger and ends that handler; the program goes on.
TEST_F(ScanPageFixture, StoreFailuresInHandlersAreLoggedNotFatal) {
    auto store = settings();
    auto sites = std::make_shared<storage::SiteStore>(tmp.filePath(QStringLiteral("profile.db")));
    ScanPage page({.site_store = sites, .settings_store = store});
    test::LogCapture log(log::Level::Error);

    // The page shares this store, so it still holds the object but each later use of it fails. The
    // site store has the same file open separately and goes on working.
    store->close();
    // Resizing calls the page's handler within this very call. Coming back normally is part of the
    // test: the store's exception must not reach the header view.
    page._table->horizontalHeader()->resizeSection(COL_VENDOR, 240);
    auto errors = log.messages(log::Level::Error, "kestrovan.ui.scan_page");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ScanPage._on_section_resized"), std::string::npos) << errors[0];

    // The reads of showEvent end nothing: a damaged current-site pointer is no
    // current site and the closed store leaves the options; each said once.
    storage::SettingsStore(tmp.filePath(QStringLiteral("profile.db")))
        .set(QStringLiteral("current_site_id"), QStringLiteral("abc"));
    // Drops the resize error, so that the two messages counted next belong to showing the page.
    log.clear();
    page.show();
    errors = log.messages(log::Level::Error, "kestrovan.ui.scan_page");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Could not read the current site: invalid literal"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("Could not read the quick port switch: Cannot operate on a closed database."),
              std::string::npos)
        << errors[1];
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(page._site_selector->text(), QStringLiteral("Default site  \u25BE"));
    page.hide();
    page.show();
    // The log was not cleared after the first show, so a count still at 2 means that the second
    // show repeated neither message.
    EXPECT_EQ(log.messages(log::Level::Error, "kestrovan.ui.scan_page").size(), 2u);
}

// ---------------------------------------------------------------- status strip

TEST_F(ScanPageFixture, StatusStripCounts) {
    ScanPage page;
    // No duration means that no scan is being reported, which leaves the scan text empty; the
    // device count is written all the same.
    page._refresh_status(std::nullopt);
    EXPECT_EQ(page._status_devices->text(), "0 devices");
    EXPECT_TRUE(page._status_scan->text().isEmpty());
    for (QLabel* l : {page._status_conflicts, page._status_warnings, page._status_labeled}) EXPECT_TRUE(l->isHidden());

    // This row and the next share one address under two MACs. They count as 2 of the 4 devices but
    // as 1 conflict, so conflicts are not counted by row.
    page._model->add_device(dev("10.0.0.5", "AA:00:00:00:00:01", {}, {}, 2.0, status::CONFLICT));
    page._model->add_device(dev("10.0.0.5", "AA:00:00:00:00:02", {}, {}, 3.0, status::CONFLICT));
    page._model->add_device(dev("10.0.0.9", "AA:00:00:00:00:03", {}, {}, 400.0, status::WARNING, "Door"));
    page._model->add_device(dev("10.0.0.10", "AA:00:00:00:00:04"));
    page._refresh_status(std::nullopt);
    EXPECT_EQ(page._status_devices->text(), "4 devices");
    EXPECT_EQ(page._status_conflicts->text(), "1 conflict");
    EXPECT_EQ(page._status_warnings->text(), "1 warning");
    EXPECT_EQ(page._status_labeled->text(), "1 labeled");
    for (QLabel* l : {page._status_conflicts, page._status_warnings, page._status_labeled}) EXPECT_FALSE(l->isHidden());
}

TEST_F(ScanPageFixture, StatusStripScanTexts) {
    ScanPage page;
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    auto parts = [&](const QString& text) {  // (elapsed, clock) of "Scan completed in E s · T"
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^Scan completed in (.*) s \u00B7 (.*)$")).match(text);
        // Text of another form gives two empty strings, so the comparisons that follow fail
        // instead of reading captures that are not there.
        return m.hasMatch() ? std::pair{m.captured(1), m.captured(2)} : std::pair{QString(), QString()};
    };
    {
        // A point whatever the locale.
        const QLocale previous;
        // German writes 12,3, so formatting through the default locale would not give the expected
        // "12.3". The default holds for the whole process and is put back right after the one call
        // that needs it.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        page._refresh_status(12.345);
        QLocale::setDefault(previous);
    }
    auto [elapsed, time] = parts(page._status_scan->text());
    EXPECT_EQ(elapsed, "12.3");
    EXPECT_TRUE(clock.match(time).hasMatch()) << time.toStdString();
    EXPECT_FALSE(page._status_scan->text().contains(LRI));
    // Zero is a measured duration, unlike std::nullopt, and must still be shown.
    page._refresh_status(0.0);
    EXPECT_EQ(parts(page._status_scan->text()).first, "0.0");

    // A stamp wins over a duration; a damaged one is an unknown time.
    page._refresh_status(5.0, QStringLiteral("not a stamp"));
    EXPECT_EQ(page._status_scan->text(), "Last scan: unknown time");

    // The same page is used on, so the direction has to be looked up at each refresh and not fixed
    // when the page was built.
    test::ScopedLayoutDirection rtl(Qt::RightToLeft);
    page._refresh_status(12.345);
    std::tie(elapsed, time) = parts(page._status_scan->text());
    // The duration and the clock time are isolated one by one, so each keeps its own reading order
    // and the words around them can follow the page's.
    EXPECT_EQ(elapsed, LRI + "12.3" + PDI);
    EXPECT_TRUE(time.startsWith(LRI) && time.endsWith(PDI)) << time.toStdString();
    page._refresh_status(std::nullopt, QStringLiteral("2026-01-02T03:04:05+00:00"));
    // Cuts off the leading words, so that the isolate is checked around the time stamp itself and
    // not around the whole sentence.
    const QString stamp = page._status_scan->text().mid(QStringLiteral("Last scan: ").size());
    EXPECT_TRUE(stamp.startsWith(LRI) && stamp.endsWith(PDI)) << stamp.toStdString();
    // Words, not a left-to-right run: isolated, Arabic words would read backwards.
    page._refresh_status(std::nullopt, QStringLiteral("not a stamp"));
    EXPECT_EQ(page._status_scan->text(), "Last scan: unknown time");
}

TEST(ScanPageStamp, StoredUtcShowsInLocalTime) {
    // Names of this kind carry the sign reversed from the usual notation, so GMT-1 is UTC+1 and
    // 06:27 becomes 07:27. Fixing the zone keeps the result the same on any machine.
    const test::ScopedZone zone("Etc/GMT-1");  // one hour east of UTC
    const QString shown = ScanPage::_format_scanned_at(QStringLiteral("2026-12-19T06:27:55.123456+00:00"));
    // Both spellings are allowed because the short format depends on the locale, which may leave
    // out the leading zero.
    EXPECT_TRUE(shown.contains(QStringLiteral("07:27")) || shown.contains(QStringLiteral("7:27"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("06:27"))) << shown.toStdString();
    // Builds the expected text with the same locale and format, so it holds under any locale. The
    // two checks before it test the hour shift without relying on QDateTime.
    EXPECT_EQ(shown, QLocale().toString(QDateTime(QDate(2026, 12, 19), QTime(7, 27, 55)), QLocale::ShortFormat));
    // The fraction is cut: 55.9999 is still second 55, where the short time shows seconds.
    EXPECT_EQ(ScanPage::_format_scanned_at(QStringLiteral("2026-12-19T06:27:55.9999+00:00")), shown);
    // Each of these must give the same words instead of an error or a made-up date: blank text, a
    // month 13, another date order and characters that are no date at all.
    for (const char* damaged : {"", "   ", "yesterday", "2026-13-45T99:00:00+00:00", "19/12/2026 06:27", "\xEF\xBF\xBD\xEF\xBF\xBD"})
        EXPECT_EQ(ScanPage::_format_scanned_at(QString::fromUtf8(damaged)), "unknown time") << damaged;
}

}  // namespace
}  // namespace kestrovan::ui
