// The scan page's sample loader and the toolkit's record of the last completed
// scan across real runs of scripted scans: stops, site switches, rescans.
#include <memory>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest/QTest>

#include "kestrovan/scan_service.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/scan/device_filter_proxy.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/shared/site_bus.h"
#include "kestrovan/ui/toolkit/network_info_card.h"
#include "scan_page_fixture.h"
#include "support/scoped_env.h"
#include "support/ui/scripted_scan.h"
// After the fixture, whose test:: names are kestrovan::test's.
#include "../toolkit/fake_probes.h"

namespace kestrovan::ui {
namespace {

using kestrovan::test::ScanScript;
using kestrovan::test::scripted_host;

// Shared by the scripted hosts and the expectations. NET is at once the saved scan subnet, the
// Villa site's network and the key for asking which addresses are taken.
const QString M1 = QStringLiteral("AA:00:00:00:00:01");
const QString M2 = QStringLiteral("AA:00:00:00:00:02");
const QString NET = QStringLiteral("10.77.0.0/24");

// Fixture that runs real scan workers against a script in place of a network. Settings, sites and
// labels share one database file, and the page is a child of a host window. A test sets a script
// and clicks the scan button, then waits for the worker to go, or holds the scan and stops it with
// the same button. TearDown must end a held scan before the window, and the page with it, is
// deleted.
class ScanPageRuns : public ScanPageFixture {
protected:
    void SetUp() override {
        ScanPageFixture::SetUp();
        const QString db = tmp.filePath(QStringLiteral("profile.db"));
        settings_store = std::make_shared<storage::SettingsStore>(db);
        // Stored before the page is built, together with the acknowledgment and the site selection
        // below, so the page starts with them in place.
        settings_store->set(storage::SCAN_SUBNET, NET);
        sites = std::make_shared<storage::SiteStore>(db);
        service = std::make_shared<ScanService>(
            ScanService::Stores{.settings = settings_store, .labels = std::make_shared<storage::LabelStore>(db)});
        service->record_acknowledgment();
        // The bus gets a plain pointer to the site store, so the store has to outlive it. The
        // field order below sees to that.
        bus = std::make_unique<SiteBus>(sites.get());
        scan::NetworkInfo info;
        info.ip = QStringLiteral("10.77.0.250");
        info.gateway = QStringLiteral("10.77.0.1");
        // The faked own address .250 and gateway .1 turn up later among the taken addresses,
        // although no scripted host has them.
        fake->info = info;
        site = sites->create(QStringLiteral("Villa"), NET);
        bus->select(site.id);
        host = std::make_unique<QWidget>();
        host->resize(1600, 900);
        // The authorization question is answered with yes at once, so a click on Scan starts the
        // worker without waiting for a dialog.
        page = new ScanPage({.scan_service = service, .site_store = sites, .settings_store = settings_store,
                             .site_bus = bus.get(), .ask_authorization = [](QWidget*) { return true; }});
        // From here the host window owns the page, and the raw pointer is valid until host is
        // reset.
        page->setParent(host.get());
        page->resize(host->size());
        host->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        if (page && page->_worker) {
            // A held scan waits for this flag, so it is released before the wait of up to 5
            // seconds for the worker.
            script.script().release->store(true);
            page->stop_and_wait_for_close(5000);
        }
        // Deletes the page while the stores, the bus and the script are still alive.
        host.reset();
    }
    // The script is set before the click because the worker runs it. A failed ASSERT in this
    // helper, as in those below, ends only the helper and not the test that called it.
    void start(ScanScript s) {
        script.set(std::move(s));
        page->_scan_button->click();
        ASSERT_TRUE(page->_worker);
    }
    // For scripts without hold. The page drops its worker when the run has ended, so a null worker
    // marks the end.
    void scan_once(ScanScript s) {
        start(std::move(s));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
    }
    // The flag says that the script has sent its hosts, not that the model has taken them in. A
    // test that needs the rows also waits for the row count.
    void wait_streamed() { ASSERT_TRUE(QTest::qWaitFor([&] { return script.script().streamed->load(); }, 10000)); }
    void stop() {
        page->_scan_button->click();  // Stop
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
    }
    // False both when NET has no completed scan and when the scan did not hold this address. Tests
    // that need to tell the two apart ask taken_ips_for() itself.
    bool taken(const QString& ip) {
        const auto set = page->scan_context().taken_ips_for(NET);
        return set && set->contains(ip);
    }
    // Read from the store, not from the table, in the stored order. A site without a snapshot
    // gives an empty list.
    std::vector<QString> snapshot_ips() {
        std::vector<QString> out;
        if (auto snap = sites->load_snapshot(site.id))
            for (const auto& d : snap->devices) out.push_back(d.ip);
        return out;
    }

    // Declared before the guard, which is initialised from it.
    std::shared_ptr<ui::test::FakeProbes> fake = std::make_shared<ui::test::FakeProbes>();
    ui::test::ProbesGuard probes{fake};
    std::shared_ptr<storage::SettingsStore> settings_store;
    std::shared_ptr<storage::SiteStore> sites;
    std::shared_ptr<ScanService> service;
    std::unique_ptr<SiteBus> bus;
    storage::Site site;
    kestrovan::test::ScopedScanScript script;
    std::unique_ptr<QWidget> host;
    ScanPage* page = nullptr;
};

TEST_F(ScanPageRuns, SampleDataShowsThirteenRowsLeavesTheSiteAndNeverBecomesPriorRows) {
    kestrovan::test::ScopedEnv dev("KESTROVAN_DEV", "1");
    // Gives the site a snapshot and a device count, so that the checks below can show the sample
    // leaves both as they were.
    scan_once({.hosts = {scripted_host("10.77.0.2", M1)}});
    const auto before = sites->load_snapshot(site.id);
    const auto count_before = sites->get(site.id)->last_device_count;
    ASSERT_TRUE(before);

    page->_load_sample_data();
    ASSERT_EQ(page->_model->rowCount(), 13);
    int conflicts = 0, warnings = 0;
    for (const DeviceRef& d : page->_model->all_devices()) {
        // The comparison adds 0 or 1, so the sums count the rows with each status.
        conflicts += d->status == status::CONFLICT;
        warnings += d->status == status::WARNING;
    }
    EXPECT_EQ(conflicts, 2);
    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(page->_stack->currentIndex(), STATE_TABLE);
    EXPECT_EQ(page->_status_devices->text(), "13 devices");
    EXPECT_TRUE(page->_conflict_banner->isVisible());
    EXPECT_EQ(page->_conflict_ip->text(), "192.168.1.40");
    EXPECT_EQ(sites->load_snapshot(site.id), before);
    EXPECT_EQ(sites->get(site.id)->last_device_count, count_before);
    // Sample rows are no completed scan of their network.
    EXPECT_EQ(page->scan_context().taken_ips_for(QStringLiteral("192.168.1.0/24")), std::nullopt);

    // The next real scan merges none of them back as offline.
    scan_once({.hosts = {scripted_host("10.77.0.3", M2)}});
    // The sample load had replaced the row of .2 as well, so the new snapshot holds .3 alone:
    // neither the 13 sample rows nor the earlier host return.
    EXPECT_EQ(snapshot_ips(), std::vector<QString>{QStringLiteral("10.77.0.3")});
    EXPECT_EQ(page->_model->rowCount(), 1);
}

TEST_F(ScanPageRuns, SampleDataIsRefusedDuringAScanAndWithoutDeveloperMode) {
    {
        // Kept in its own block so that this override ends before the next one begins.
        kestrovan::test::ScopedEnv dev("KESTROVAN_DEV", "0");
        page->_load_sample_data();
        EXPECT_EQ(page->_model->rowCount(), 0);
    }
    kestrovan::test::ScopedEnv dev("KESTROVAN_DEV", "1");
    start({.hosts = {scripted_host("10.77.0.2", M1)}, .hold = true});
    wait_streamed();
    // One streamed row must be in the table first; otherwise a count of 1 after the refused load
    // would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->_model->rowCount() == 1; }, 10000));
    page->_load_sample_data();
    EXPECT_EQ(page->_model->rowCount(), 1);
    EXPECT_TRUE(page->_worker);
    EXPECT_EQ(page->_scan_button->text(), "Stop");
}

// Addresses count as taken only after a scan that ran to its end. A stopped one may have missed
// hosts, so the answer is no value, not a partial set, and even .2, which was seen, has the
// default status.
TEST_F(ScanPageRuns, AStoppedScanDoesNotCover) {
    start({.hosts = {scripted_host("10.77.0.2", M1)}, .hold = true});
    wait_streamed();
    stop();
    EXPECT_EQ(page->_scanned_subnet, NET);  // the run ended, as the page records
    EXPECT_EQ(page->scan_context().taken_ips_for(NET), std::nullopt);
    EXPECT_EQ(page->scan_context().ip_status(QStringLiteral("10.77.0.2")), IpStatus{});
}

TEST_F(ScanPageRuns, ACompletedScanStaysTakenThroughASiteSwitchARescanAndAStop) {
    scan_once({.hosts = {scripted_host("10.77.0.2", M1), scripted_host("10.77.0.3", M2)}});
    // The card gets its network data some time after the page is built. Without this wait the
    // gateway and the own address could be absent from the set compared next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->_netinfo_card->last_info().has_value(); }, 5000));
    // Four addresses from two scripted hosts: .2 and .3 answered, .1 is the gateway and .250 this
    // machine.
    EXPECT_EQ(page->scan_context().taken_ips_for(NET),
              (QSet<QString>{"10.77.0.2", "10.77.0.3", "10.77.0.1", "10.77.0.250"}));

    // An unscanned site: its view is empty, the record stands.
    const storage::Site other = sites->create(QStringLiteral("Office"), QStringLiteral("10.99.0.0/24"));
    bus->select(other.id);
    EXPECT_EQ(page->_model->rowCount(), 0);
    EXPECT_TRUE(taken(QStringLiteral("10.77.0.3")));

    // A rescan that has seen only .2 so far: .3 is still taken, and after a stop too.
    start({.hosts = {scripted_host("10.77.0.2", M1)}, .hold = true});
    wait_streamed();
    EXPECT_TRUE(taken(QStringLiteral("10.77.0.3")));
    // The script running now has no .3, so this detail can only come from the completed scan.
    EXPECT_EQ(page->scan_context().ip_status(QStringLiteral("10.77.0.3")).detail, "Acme \u00b7 host-3");
    stop();
    EXPECT_TRUE(taken(QStringLiteral("10.77.0.3")));
}

TEST_F(ScanPageRuns, AScanStartHidesTheBannerAndSwitchesTheConflictFilterOff) {
    kestrovan::test::ScopedEnv dev("KESTROVAN_DEV", "1");
    page->_load_sample_data();
    QTest::mouseClick(page->_conflict_view_button, Qt::LeftButton);
    ASSERT_TRUE(page->_proxy->conflicts_only());
    // With no host in the script nothing else can alter the banner or the filter, so the checks
    // below see the effect of the start alone.
    start({.hold = true});  // no row arrives
    EXPECT_FALSE(page->_conflict_banner->isVisible());
    EXPECT_FALSE(page->_proxy->conflicts_only());
    EXPECT_EQ(page->_conflict_view_button->text(), "View");
}

}  // namespace
}  // namespace kestrovan::ui
