// The scan page's runs on scripted scans (no traffic): start, stop, the
// authorization, errors, the close wait; the last-seen merge and the save to
// the launch site on a real SiteStore; the snapshot restore; the menus.
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QShowEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "kestrovan/live_workers.h"
#include "kestrovan/scan/engine.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/service.h"
#include "kestrovan/telemetry/store.h"
#include "kestrovan/telemetry/transport.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/menu_overlay.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/dialogs/confirm_dialog.h"
#include "kestrovan/ui/settings/settings_page.h"
#include "kestrovan/ui/shell/sidebar.h"
#include "kestrovan/ui/sites/sites_page.h"
#include "kestrovan/ui/shared/site_bus.h"
#include "kestrovan/ui/shared/toast.h"
#include "../../storage/storage_test_util.h"
#include "scan_page_fixture.h"
#include "support/ui/app.h"
#include "support/log_capture.h"
#include "support/ui/scripted_scan.h"
#include "support/ui/wait.h"

namespace kestrovan::ui {
namespace {

using test::ScanScript;
using test::scripted_host;

// A device with a MAC is keyed by it, so these constants appear as they are in the expected key
// lists; a device without one is keyed by its IP.
const QString M1 = QStringLiteral("AA:00:00:00:00:01");
const QString M2 = QStringLiteral("AA:00:00:00:00:02");
const QString M3 = QStringLiteral("AA:00:00:00:00:03");
const QString M4 = QStringLiteral("AA:00:00:00:00:04");
const QString M5 = QStringLiteral("AA:00:00:00:00:05");

// Counts the usage events of completed scans on a consenting profile.
class ScanEvents {
public:
    // Writes both consent settings, then installs a telemetry service whose HTTP call is a stub
    // and whose transport starts no worker. Events therefore stay pending in the spool, where
    // count() reads them through the store kept in _store.
    explicit ScanEvents(const QString& folder, std::shared_ptr<storage::SettingsStore> settings)
        : _store(std::make_shared<telemetry::TelemetryStore>(folder + QStringLiteral("/spool.db"))) {
        settings->set(telemetry::KEY_DISCLOSED, QStringLiteral("1"));
        settings->set(telemetry::KEY_ANALYTICS, QStringLiteral("1"));
        auto transport = std::make_shared<telemetry::Transport>(telemetry::Transport::Options{
            .http = [](const QString&, const QString&, const std::optional<QByteArray>&) { return 200; },
            .start_worker = false});
        telemetry::init(std::make_shared<telemetry::TelemetryService>(telemetry::TelemetryService::Options{
            .settings = std::move(settings), .store = _store, .transport = transport,
            .endpoints = {QStringLiteral("https://127.0.0.1:9/latest.json"), QStringLiteral("https://127.0.0.1:9/crash"),
                          QStringLiteral("https://127.0.0.1:9/event")}}));
    }
    // telemetry::init() installs the service for the whole process, so it has to be taken down
    // before the next test.
    ~ScanEvents() { telemetry::shutdown(); }
    int count() {
        int n = 0;
        for (const auto& e : _store->pending_events()) n += e.name == telemetry::EVENT_SCAN_COMPLETED;
        return n;
    }

private:
    std::shared_ptr<telemetry::TelemetryStore> _store;
};

// Each flag set to false makes build() pass a null pointer for that dependency.
struct PageOptions {
    bool with_bus = true;
    bool with_sites = true;
    bool with_service = true;
};

// Settings, sites and labels share one database file, as in a real profile. A test adjusts the
// stores or the service first and then calls build(), which hands them to a new page.
class ScanRunTest : public ScanPageFixture {
protected:
    void SetUp() override {
        ScanPageFixture::SetUp();
        db = tmp.filePath(QStringLiteral("profile.db"));
        settings_store = std::make_shared<storage::SettingsStore>(db);
        sites = std::make_shared<storage::SiteStore>(db);
        labels = std::make_shared<storage::LabelStore>(db);
        service = std::make_shared<ScanService>(ScanService::Stores{.settings = settings_store, .labels = labels});
        // Recorded up front, so that scans start without the authorization question. A test about
        // the question has to replace the service before build().
        service->record_acknowledgment();
        bus = std::make_unique<SiteBus>(sites.get());
    }
    // A test may end with a run still held. It is released before the stop, so that the worker can
    // finish within the wait and does not outlive the stores it uses. A test that destroys the
    // host itself must set page to null, or this would read a deleted page.
    void TearDown() override {
        if (page && page->_worker) {
            script.script().release->store(true);
            page->stop_and_wait_for_close(5000);
        }
        host.reset();
    }

    // The host window owns the page, and a second call replaces both, so a pointer to the earlier
    // page is dead afterwards. The authorization question is answered by the fixture: each call
    // adds one to asked and returns accept.
    ScanPage* build(PageOptions o = {}) {
        host = std::make_unique<QWidget>();
        host->resize(1600, 900);
        page = new ScanPage({.scan_service = o.with_service ? service : nullptr,
                             .site_store = o.with_sites ? sites : nullptr,
                             .settings_store = settings_store,
                             .site_bus = o.with_bus ? bus.get() : nullptr,
                             .ask_authorization = [this](QWidget*) {
                                 ++asked;
                                 return accept;
                             }});
        page->setParent(host.get());
        page->resize(host->size());
        host->show();
        QCoreApplication::processEvents();
        return page;
    }

    QPushButton* scan_button() { return page->_scan_button; }
    // A hidden toast counts as none, so an empty result means that nothing is being said at the
    // moment.
    QString toast_text() {
        Toast* shown = host->findChild<Toast*>();
        return shown && !shown->isHidden() ? shown->label()->text() : QString();
    }
    bool running() { return page->_worker && page->_worker->isRunning(); }
    // Clicks the toolbar's Scan button and waits for the run to end.
    void scan_once() {
        // The worker must exist as soon as the click returns; a start that was refused fails here
        // and not by timeout. The page clearing _worker marks the end of the run, and the tests
        // read saved state and texts right after it. The ASSERTs leave this helper only, so a
        // caller carries on.
        scan_button()->click();
        ASSERT_TRUE(page->_worker);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
    }
    // Counts what the base model holds, before any search or filter, and not what the current run
    // has added.
    void wait_streamed(int rows) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->_model->rowCount() >= rows; }, 10000));
    }
    QString hint() {
        return page->_stack->widget(STATE_NO_NETWORK)->findChild<QLabel*>(QStringLiteral("stateHint"))->text();
    }
    // Gives "key status" for each saved device in stored order. A site without a snapshot gives
    // the same empty list as a snapshot without devices, so tests that must tell them apart call
    // load_snapshot().
    std::vector<QString> snapshot_keys(std::int64_t site_id) {
        std::vector<QString> out;
        if (auto snap = sites->load_snapshot(site_id))
            for (const auto& d : snap->devices) out.push_back(d.row_key() + QLatin1Char(' ') + d.status);
        return out;
    }
    // Uses the same format as snapshot_keys(), so that table and snapshot can be held against one
    // expected list. The order is the base model's, not the sorted order on screen.
    std::vector<QString> table_keys() {
        std::vector<QString> out;
        for (const auto& d : page->_model->all_devices()) out.push_back(d->row_key() + QLatin1Char(' ') + d->status);
        return out;
    }

    QString db;
    std::shared_ptr<storage::SettingsStore> settings_store;
    std::shared_ptr<storage::SiteStore> sites;
    std::shared_ptr<storage::LabelStore> labels;
    std::shared_ptr<ScanService> service;
    // Holds a plain pointer to the site store and is declared after it, so it is destroyed first.
    std::unique_ptr<SiteBus> bus;
    test::ScopedScanScript script;
    std::unique_ptr<QWidget> host;
    // Owned by host, not by the fixture.
    ScanPage* page = nullptr;
    int asked = 0;
    bool accept = true;
};

// ---------------------------------------------------------------- lifecycle

TEST_F(ScanRunTest, StopTogglesTheButtonAndAStoppedRunIsNeitherMergedSavedNorCounted) {
    // Set up before the page, so the first run below is already counted. The later checks are for
    // a count that stays at 1.
    ScanEvents events(tmp.path(), settings_store);
    const auto site = sites->create(QStringLiteral("Villa"), QStringLiteral("10.77.0.0/24"));
    sites->set_current(site.id);
    build();
    EXPECT_EQ(scan_button()->text(), "Scan Site");

    // A first, completed run gives prior rows.
    script.set({.hosts = {scripted_host("10.77.0.2", M1), scripted_host("10.77.0.3", M2)}});
    scan_once();
    ASSERT_EQ(events.count(), 1);
    ASSERT_EQ(sites->get(site.id)->last_device_count, 2);
    // Matches a duration with one decimal and a clock time with seconds. The pattern goes through
    // fromUtf8() because of the middle dot.
    const QRegularExpression completed(QString::fromUtf8("^Scan completed in \\d+\\.\\d s · \\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(completed.match(page->_status_scan->text()).hasMatch()) << page->_status_scan->text().toStdString();

    // With hold set, the run streams its host and then stays alive, so that the second click finds
    // a running scan to stop.
    ScanScript held{.hosts = {scripted_host("10.77.0.2", M1)}, .hold = true};
    script.set(held);
    scan_button()->click();
    wait_streamed(1);
    EXPECT_EQ(scan_button()->text(), "Stop");
    EXPECT_EQ(page->_stack->currentIndex(), STATE_TABLE);
    // The same button now stops the run. The flag is set at once, while the label changes only
    // when the worker has ended.
    scan_button()->click();  // stops
    EXPECT_TRUE(page->_scan_stopped);
    EXPECT_EQ(scan_button()->text(), "Stop");  // until scan_finished arrives
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
    EXPECT_EQ(scan_button()->text(), "Scan Site");
    EXPECT_EQ(table_keys(), (std::vector<QString>{M1 + " online"}));  // M2 not re-added: no merge
    // The site keeps the result of the completed run: 2 devices in the count and in the snapshot,
    // although the table now shows 1.
    EXPECT_EQ(sites->get(site.id)->last_device_count, 2);
    EXPECT_EQ(snapshot_keys(site.id).size(), 2u);
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(page->_scanned_subnet, page->_target_subnet);
    // The strip says the run was stopped, not completed.
    const QRegularExpression stopped(QString::fromUtf8("^Scan stopped after \\d+\\.\\d s · \\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(stopped.match(page->_status_scan->text()).hasMatch()) << page->_status_scan->text().toStdString();
    EXPECT_EQ(page->_status_devices->text(), "1 device");

    // The next run that ends by itself says completed again.
    script.set({.hosts = {scripted_host("10.77.0.2", M1)}});
    scan_once();
    EXPECT_TRUE(completed.match(page->_status_scan->text()).hasMatch()) << page->_status_scan->text().toStdString();
}

TEST_F(ScanRunTest, TheStripCountsRowsAsTheyStreamInAndStaysNeutralUntilTheEnd) {
    build();
    ScanScript held{.hosts = {scripted_host("10.77.0.2", M1), scripted_host("10.77.0.3", M2),
                              scripted_host("10.77.0.4", M3)},
                    .hold = true};
    script.set(held);
    scan_button()->click();
    wait_streamed(3);
    ASSERT_TRUE(running());
    // The count on the strip is refreshed by a timer and can lag behind the rows, so it is waited
    // for. The worker must still be running afterwards, or the text could come from the end of the
    // run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->_status_devices->text() == "3 devices"; }, 3000))
        << page->_status_devices->text().toStdString();
    EXPECT_TRUE(running());
    EXPECT_TRUE(page->_status_scan->text().isEmpty()) << page->_status_scan->text().toStdString();
    held.release->store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
    EXPECT_EQ(page->_status_devices->text(), "3 devices");
    EXPECT_TRUE(page->_status_scan->text().startsWith("Scan completed in ")) << page->_status_scan->text().toStdString();
    // A refresh still pending from the stream never blanks the finished text:
    // the end stops its timer, or its firing leaves the text.
    if (QTimer* pending = page->_streaming_status; pending && pending->isActive()) {
        // The spy waits for the refresh that is still due; if it comes after the end, the check
        // below sees whether it wiped the text.
        QSignalSpy fired(pending, &QTimer::timeout);
        EXPECT_TRUE(fired.wait(10000));
    }
    EXPECT_TRUE(page->_status_scan->text().startsWith("Scan completed in "));
}

TEST_F(ScanRunTest, CancelStoresNothingAndOneAcceptAuthorizesLaterScans) {
    // An empty settings store in a file of its own, because the fixture's store already holds an
    // acknowledgment. The service is replaced before build(), which passes it on.
    auto fresh = std::make_shared<storage::SettingsStore>(tmp.filePath(QStringLiteral("fresh.db")));
    service = std::make_shared<ScanService>(ScanService::Stores{.settings = fresh, .labels = labels});
    build();
    accept = false;
    scan_button()->click();
    EXPECT_EQ(asked, 1);
    // A refusal ends before any worker is made and leaves no authorization key, so the next click
    // has to ask again.
    EXPECT_EQ(script.workers(), 0);
    EXPECT_FALSE(fresh->get(QStringLiteral("scan_authorization")));

    accept = true;
    scan_once();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(script.workers(), 1);
    EXPECT_TRUE(fresh->get(QStringLiteral("scan_authorization")));
    // The stored key answers this time: asked stays at 2 while a second worker starts.
    scan_once();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(script.workers(), 2);
}

TEST_F(ScanRunTest, AnErrorKeepsTheRowsAndShowsTheEnginesTextUntilTryAgain) {
    build();
    // Read before the first error replaces it, for comparison later.
    const QString default_hint = hint();
    script.set({.hosts = {scripted_host("10.77.0.2", M1)}, .fail = QStringLiteral("Probe <b>exploded</b>")});
    scan_once();
    // The no-network view covers the table, but the host that streamed in before the failure stays
    // in the model. The engine's text is shown as it came, tags included.
    EXPECT_EQ(page->_stack->currentIndex(), STATE_NO_NETWORK);
    EXPECT_EQ(hint(), "Probe <b>exploded</b>");
    EXPECT_EQ(page->_model->rowCount(), 1);
    EXPECT_EQ(scan_button()->text(), "Scan Site");
    QPushButton* retry = page->_stack->widget(STATE_NO_NETWORK)->findChild<QPushButton*>(QStringLiteral("stateRetryButton"));
    set_adapter(false);
    // Try again looks for an adapter. Without one the view stays, but the engine's text gives way
    // to the default hint; with one the page moves to the empty state.
    retry->click();
    EXPECT_EQ(page->_stack->currentIndex(), STATE_NO_NETWORK);
    EXPECT_EQ(hint(), default_hint);
    set_adapter(true);
    retry->click();
    EXPECT_EQ(page->_stack->currentIndex(), STATE_EMPTY);

    // A target wider than /20 reads as the engine says.
    settings_store->set(storage::SCAN_SUBNET, QStringLiteral("10.0.0.0/16"));
    // The page reads the stored subnet again when it is shown, so hiding and showing it picks up
    // the new target.
    page->hide();
    page->show();
    script.set({});
    // The run does get a worker and the refusal comes from the engine: a /16 holds 65536
    // addresses, a /20 only 4096.
    scan_once();
    EXPECT_EQ(page->_stack->currentIndex(), STATE_NO_NETWORK);
    EXPECT_TRUE(hint().startsWith("Subnet 10.0.0.0/16 is larger than /20")) << hint().toStdString();

    // Any other way into the view puts the default hint back.
    set_adapter(false);
    scan_button()->setEnabled(true);
    // Started directly with no adapter. The no-network view must then show its own hint and not
    // the /20 text left by the run before.
    page->_start_scan();
    EXPECT_EQ(hint(), default_hint);
}

TEST_F(ScanRunTest, CloseWaitAndAWorkerThatIgnoresCancel) {
    build();
    {
        // The inner scope ends this capture before the stuck run starts its own, so each sees only
        // its part of the log.
        test::LogCapture log(log::Level::Warning);
        EXPECT_TRUE(page->stop_and_wait_for_close());  // idle: at once, nothing logged
        EXPECT_TRUE(log.records().empty());
    }
    ScanScript stuck{.hosts = {scripted_host("10.77.0.2", M1)}, .hold = true, .ignore_cancel = true};
    script.set(stuck);
    scan_button()->click();
    // Waits for the flag set on the engine's side, so the worker is known to be past streaming and
    // sitting in its hold.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.streamed->load(); }, 10000));
    QPointer<scan::ScanWorker> worker = page->_worker.data();
    test::LogCapture log(log::Level::Warning);
    // The worker ignores the cancel, so the wait runs out after 100 ms. The call returns false and
    // logs one warning, and the close may go on.
    EXPECT_FALSE(page->stop_and_wait_for_close(100));
    EXPECT_EQ(log.messages(log::Level::Warning, "kestrovan.ui.scan_page"),
              std::vector<std::string>{"Scan worker still running 100 ms after close-cancel; proceeding with close"});
    EXPECT_EQ(log.records().size(), 1u);
    // The worker must have no parent left. As a child it would be deleted together with the page,
    // and Qt aborts when a running QThread is destroyed.
    EXPECT_EQ(worker->parent(), nullptr);

    // The page goes at once; the worker outlives it and removes itself once released.
    QElapsedTimer t;
    t.start();
    // Destroys the page while the thread still runs. The pointer is cleared so that TearDown does
    // not touch it, and the limit of 1000 ms shows that the destructor does not wait for the
    // worker.
    host.reset();
    page = nullptr;
    EXPECT_LT(t.elapsed(), 1000);
    ASSERT_TRUE(worker);
    EXPECT_TRUE(worker->isRunning());
    stuck.release->store(true);
    EXPECT_TRUE(wait_for_live_workers(5000));
    // The thread's end and the deletion of its object are separate steps; the deletion needs the
    // event loop, which qWaitFor() keeps running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return worker.isNull(); }, 5000));
}

// ---------------------------------------------------------------- merge and save

TEST_F(ScanRunTest, MergeKeepsSilentDevicesAndSavesTheTableToTheLaunchSite) {
    ScanEvents events(tmp.path(), settings_store);
    const auto site = sites->create(QStringLiteral("Villa"), QStringLiteral("10.77.0.0/24"));
    sites->set_current(site.id);
    settings_store->set(storage::SCAN_SUBNET, QStringLiteral("10.77.0.0/24"));  // the scripted hosts' network
    build();
    // A, B without a MAC, C and C' on one IP (conflict), D slow.
    script.set({.hosts = {scripted_host("10.77.0.10", M1), scripted_host("10.77.0.20", std::nullopt),
                          scripted_host("10.77.0.30", M3), scripted_host("10.77.0.30", M5),
                          scripted_host("10.77.0.40", M4, 400.0)}});
    scan_once();
    // M3 and M5 answered on the same IP and are both marked as conflict. M4 took 400 ms and reads
    // as warning. The host without a MAC is keyed by its address.
    ASSERT_EQ(table_keys(), (std::vector<QString>{M1 + " online", "10.77.0.20 online", M3 + " conflict",
                                                  M5 + " conflict", M4 + " warning"}));

    // A moved to .11; a MAC-less row holds D's address.
    script.set({.hosts = {scripted_host("10.77.0.11", M1), scripted_host("10.77.0.40", std::nullopt)}});
    scan_once();
    const std::vector<QString> expected = {M1 + " online", "10.77.0.40 online", "10.77.0.20 offline",
                                           M3 + " conflict", M5 + " conflict"};
    EXPECT_EQ(table_keys(), expected);
    // Row 2 is the silent 10.77.0.20. What was measured is dropped, latency and ports, while the
    // hostname that identifies it stays.
    const DeviceRef b = page->_model->device_at(2);
    EXPECT_FALSE(b->latency_ms);
    EXPECT_TRUE(b->ports.empty());
    EXPECT_EQ(b->hostname, "host-20");
    EXPECT_EQ(snapshot_keys(site.id), expected);
    // The saved count is that of the merged table, 2 found and 3 carried over, not just the
    // devices that answered.
    EXPECT_EQ(sites->get(site.id)->last_device_count, 5);
    EXPECT_EQ(sites->load_snapshot(site.id)->subnet, page->_target_subnet);

    // Found none: every prior row comes back offline, conflicts kept, and is saved.
    script.set({});
    scan_once();
    EXPECT_EQ(table_keys(), (std::vector<QString>{M1 + " offline", "10.77.0.40 offline", "10.77.0.20 offline",
                                                  M3 + " conflict", M5 + " conflict"}));
    EXPECT_EQ(sites->get(site.id)->last_device_count, 5);
    // A run that finds nothing is still a completed scan and is counted.
    EXPECT_EQ(events.count(), 3);
}

TEST_F(ScanRunTest, ASiteSwitchMidRunStillSavesToTheLaunchSiteAndLeaksNoRows) {
    for (const bool with_bus : {true, false}) {
        SCOPED_TRACE(with_bus ? "through the bus" : "without a bus");
        // Each pass starts from an empty site list, so no snapshot of the first pass can satisfy
        // the second.
        sites->clear_all();
        const auto a = sites->create(QStringLiteral("A"), QStringLiteral("10.77.0.0/24"));
        const auto b = sites->create(QStringLiteral("B"), QStringLiteral("10.77.0.0/24"));
        sites->set_current(a.id);
        build({.with_bus = with_bus});
        ScanScript held{.hosts = {scripted_host("10.77.0.2", M1), scripted_host("10.77.0.3", M2)}, .hold = true};
        script.set(held);
        scan_button()->click();
        wait_streamed(2);
        // Makes B current while A's scan is held. The selector follows at once, but the run keeps
        // the site it was launched for.
        page->_select_site(nullptr, b.id);
        EXPECT_TRUE(page->_site_selector->text().startsWith("B  "));
        EXPECT_EQ(page->_model->rowCount(), 2);  // the live scan keeps the table
        held.release->store(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
        // The result goes to A although B is current by now, and B gets no snapshot at all.
        EXPECT_EQ(snapshot_keys(a.id).size(), 2u);
        EXPECT_EQ(sites->get(a.id)->last_device_count, 2);
        EXPECT_FALSE(sites->load_snapshot(b.id));
        // With the bus the switch is applied now: B has no snapshot, so the table empties.
        EXPECT_EQ(page->_model->rowCount(), with_bus ? 0 : 2);

        // B's own scan with A's hosts silent: none of A's rows in B's snapshot.
        script.set({.hosts = {scripted_host("10.77.0.9", M3)}});
        // Without a bus the table still shows A's two rows when this scan starts. The merge must
        // not take them for B's silent devices, so one row is saved.
        scan_once();
        EXPECT_EQ(snapshot_keys(b.id), (std::vector<QString>{M3 + " online"}));
        EXPECT_EQ(sites->get(b.id)->last_device_count, 1);
    }
}

TEST_F(ScanRunTest, PickingTheRunsOwnSiteDuringTheRunChangesNothing) {
    const auto a = sites->create(QStringLiteral("A"), QStringLiteral("10.77.0.0/24"));
    sites->set_current(a.id);
    settings_store->set(storage::SCAN_SUBNET, QStringLiteral("10.77.0.0/24"));
    build();
    ScanScript held{.hosts = {scripted_host("10.77.0.2", M1), scripted_host("10.77.0.3", M2)}, .hold = true};
    script.set(held);
    scan_button()->click();
    wait_streamed(2);
    bus->select(a.id);  // the site this run belongs to, chosen again
    held.release->store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
    // A site change during a run is held back until its end. Since the choice is the run's own
    // site, the end must not load the snapshot over the live rows, which would set _restored and
    // show the banner.
    EXPECT_FALSE(page->_restored);
    EXPECT_FALSE(page->_last_scan_banner->isVisible());
    EXPECT_TRUE(page->_status_scan->text().startsWith("Scan completed in ")) << page->_status_scan->text().toStdString();
    EXPECT_EQ(snapshot_keys(a.id), (std::vector<QString>{M1 + " online", M2 + " online"}));

    // So the next scan of A still knows the rows it found: M2, silent now, comes back offline.
    script.set({.hosts = {scripted_host("10.77.0.2", M1)}});
    // This would fail if the rows had been restored in between, because restored rows do not count
    // as seen by an earlier scan and M2 would not come back.
    scan_once();
    EXPECT_EQ(table_keys(), (std::vector<QString>{M1 + " online", M2 + " offline"}));
}

TEST_F(ScanRunTest, ADeletedOrAbsentLaunchSiteGetsNothing) {
    const auto a = sites->create(QStringLiteral("A"), QStringLiteral("10.77.0.0/24"));
    const auto b = sites->create(QStringLiteral("B"), QStringLiteral("10.77.0.0/24"));
    sites->set_current(a.id);
    build({.with_bus = false});
    ScanScript held{.hosts = {scripted_host("10.77.0.2", M1)}, .hold = true};
    script.set(held);
    scan_button()->click();
    wait_streamed(1);
    // Deleted straight in the store, without the page being told, so the run finds out when it
    // tries to save.
    sites->delete_(a.id);
    held.release->store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
    EXPECT_FALSE(sites->load_snapshot(a.id));
    // The result is not diverted to the remaining site either.
    EXPECT_FALSE(sites->load_snapshot(b.id));
    EXPECT_FALSE(sites->get(b.id)->last_scanned);
    // The lost results are said, and the rows stay on screen.
    const QString gone = QStringLiteral("This scan could not be saved: its site was deleted while it ran.");
    EXPECT_EQ(page->_status_scan->text(), gone);
    EXPECT_EQ(page->window()->findChild<Toast*>()->label()->text(), gone);
    EXPECT_EQ(page->_model->rowCount(), 1);
    // Hidden so that this message does not stay up during the second half.
    if (Toast* shown = host->findChild<Toast*>()) shown->hide();

    // No current site at launch: the selector names the implicit default
    // site, not B, and nothing is saved, even once a site is current.
    page->_site_selector->setText(QString());
    // The page is already visible and show() would send nothing, so the event is delivered by hand
    // to make it work out the selector's text again.
    QShowEvent shown;
    QCoreApplication::sendEvent(page, &shown);
    EXPECT_EQ(page->_site_selector->text(), QStringLiteral("Default site  \u25BE"));
    ScanScript again{.hosts = {scripted_host("10.77.0.2", M1)}, .hold = true};
    script.set(again);
    scan_button()->click();
    wait_streamed(1);
    // B becomes current while the run is held. The launch site was fixed at the start as none, so
    // the end has nowhere to save.
    sites->set_current(b.id);
    again.release->store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
    EXPECT_FALSE(sites->load_snapshot(b.id));
}

// Deleting the current site on the Sites page moves the page to the site
// that takes over, unsaid; a stored pointer that names no site when it is read
// is said as an unreadable one.
TEST_F(ScanRunTest, APointerNamingNoSiteIsSaidButTheUsersOwnDeleteIsNot) {
    const auto a = sites->create(QStringLiteral("A"), QStringLiteral("10.77.0.0/24"));
    const auto b = sites->create(QStringLiteral("B"), QStringLiteral("10.77.0.0/24"));
    sites->create(QStringLiteral("C"), QStringLiteral("10.77.0.0/24"));
    DeviceEntry cam(status::ONLINE, QStringLiteral("10.77.0.5"), M1, QStringLiteral("Axis"), QStringLiteral("cam"), 3.0);
    // Gives B one row, so that the takeover shows in the table as well as in the selector.
    sites->save_snapshot(b.id, QStringLiteral("10.77.0.0/24"), {cam}, QStringLiteral("2026-03-01T06:27:55+00:00"));
    sites->set_current(a.id);
    build();
    auto* sites_page = new SitesPage({.site_store = sites, .site_bus = bus.get()}, host.get());

    // Calls the step behind the confirmation. A was current, so B takes over and its snapshot is
    // restored.
    sites_page->_do_delete(a.id);
    EXPECT_EQ(page->_site_selector->text(), QStringLiteral("B  \u25BE"));
    EXPECT_EQ(page->_model->rowCount(), 1);
    // Lets queued work run first; otherwise a toast posted for later would be missed and the check
    // for silence would pass too early.
    ASSERT_TRUE(test::wait_for_queued_events());
    EXPECT_EQ(toast_text(), QString());

    test::LogCapture log;
    bus->select(a.id);  // stored as given; A is gone
    EXPECT_EQ(page->_site_selector->text(), QStringLiteral("Default site  \u25BE"));
    EXPECT_EQ(page->_stack->currentIndex(), STATE_EMPTY);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast_text().isEmpty(); }, 5000));
    EXPECT_EQ(toast_text(), QStringLiteral("The current site could not be read; no site is selected."));
    EXPECT_EQ(log.messages(log::Level::Error, std::string(LOGGER_NAME)),
              std::vector<std::string>{"Could not read the current site: No site " + std::to_string(a.id)});
    // The page reports the dangling pointer but does not repair it.
    EXPECT_EQ(sites->current_site_id(), a.id);  // left as stored
}

TEST_F(ScanRunTest, AFailedSaveIsSaidOnTheStripAndInAToastKeepsItsRowsAndCountsNoScan) {
    ScanEvents events(tmp.path(), settings_store);
    const auto site = sites->create(QStringLiteral("Villa"), QStringLiteral("10.77.0.0/24"));
    sites->set_current(site.id);
    build({.with_bus = false});
    script.set({.hosts = {scripted_host("10.77.0.2", M1)}});
    scan_once();
    // The state after a good save, which the failed save must leave untouched.
    const auto saved = sites->get(site.id);
    const std::vector<QString> saved_rows = snapshot_keys(site.id);
    ASSERT_EQ(saved->last_device_count, 1);
    ASSERT_EQ(events.count(), 1);

    // The engine refuses the third device row, after the count was written;
    // then the store is closed, so that even the site check raises.
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed store" : "failure inside the save");
        ScanScript held{.hosts = {scripted_host("10.77.0.2", M1), scripted_host("10.77.0.3", M2),
                                  scripted_host("10.77.0.4", M3)},
                        .hold = true};
        script.set(held);
        scan_button()->click();
        wait_streamed(3);
        if (closed) sites->close();  // every statement now raises
        else
            storage::testing::RawDb(db).exec(
                "CREATE TRIGGER fail_save BEFORE INSERT ON snapshot_devices WHEN NEW.seq = 2 "
                "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
        // The capture starts after the fault is in place and before the release, so the one
        // expected error is the one from the end of this run.
        test::LogCapture log(log::Level::Error);
        held.release->store(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
        const auto errors = log.messages(log::Level::Error, "kestrovan.ui.scan_page");
        ASSERT_EQ(errors.size(), 1u);
        const std::string reason = closed ? "Cannot operate on a closed database." : "disk on fire";
        EXPECT_NE(errors[0].find(reason), std::string::npos) << errors[0];
        // A scan whose result could not be saved is not counted; the 1 is from the first run.
        EXPECT_EQ(events.count(), 1);
        EXPECT_EQ(scan_button()->text(), "Scan Site");
        // All three streamed rows stay in the table, where the user can still read them.
        EXPECT_EQ(page->_model->rowCount(), 3);
        // Said with the store's reason, on the strip and in the toast.
        const QString said = page->_status_scan->text();
        EXPECT_TRUE(said.startsWith(QStringLiteral("This scan could not be saved: "))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromStdString(reason))) << said.toStdString();
        EXPECT_EQ(page->window()->findChild<Toast*>()->label()->text(), said);
        if (closed) continue;
        // Neither the count nor the snapshot of the failed save is kept.
        storage::testing::RawDb(db).exec("DROP TRIGGER fail_save");
        // The count was written before the device row that failed, so finding the old values here
        // shows that the whole save was rolled back.
        EXPECT_EQ(sites->get(site.id)->last_device_count, 1);
        EXPECT_EQ(sites->get(site.id)->last_scanned, saved->last_scanned);
        EXPECT_EQ(snapshot_keys(site.id), saved_rows);
    }
}

// A wipe on the settings page shows on the scan page and in the sidebar at
// once; it is refused while a scan runs.
TEST_F(ScanRunTest, AWipeShowsAtOnceAndIsRefusedDuringAScan) {
    const auto a = sites->create(QStringLiteral("A"), QStringLiteral("10.77.0.0/24"));
    sites->create(QStringLiteral("B"), QStringLiteral("10.77.0.0/24"));
    DeviceEntry cam(status::ONLINE, QStringLiteral("10.77.0.5"), M1, {}, {}, 3.0);
    sites->save_snapshot(a.id, QStringLiteral("10.77.0.0/24"), {cam}, QStringLiteral("2026-03-01T06:27:55+00:00"));
    labels->set(M1, QStringLiteral("Gate camera"));
    sites->set_current(a.id);
    build();
    ASSERT_EQ(page->_model->rowCount(), 1);
    ASSERT_TRUE(page->_last_scan_banner->isVisible());
    // The sidebar and the settings page share the scan page's bus, which is how a wipe on one
    // reaches the others.
    Sidebar sidebar({.site_store = sites, .site_bus = bus.get()});
    auto* settings_page = new SettingsPage({.settings_store = settings_store,
                                            .site_store = sites,
                                            .label_store = labels,
                                            .site_bus = bus.get(),
                                            .scan_running = [this] { return running(); }},
                                           host.get());

    // Skips the confirmation dialog and runs the wipe itself. The page must then show no rows, no
    // banner and no former site name.
    settings_page->_do_clear_data();
    EXPECT_EQ(page->_model->rowCount(), 0);
    EXPECT_FALSE(page->_last_scan_banner->isVisible());
    EXPECT_EQ(page->_stack->currentIndex(), STATE_EMPTY);
    EXPECT_EQ(page->_site_selector->text(), QStringLiteral("Default site  \u25BE"));
    SwitcherPopup* popup = sidebar.build_switcher_popup();
    // Both sites are gone; the switcher offers a single row, with the id that the store reports as
    // current.
    ASSERT_EQ(popup->site_rows.size(), 1u);
    EXPECT_EQ(popup->site_rows[0].first, sites->current_site_id());
    // The popup was built for this test and is not shown, so it is deleted here.
    delete popup;

    // During a scan nothing is cleared and the page says why.
    labels->set(M2, QStringLiteral("Door"));
    ScanScript held{.hosts = {scripted_host("10.77.0.2", M1)}, .hold = true};
    script.set(held);
    scan_button()->click();
    wait_streamed(1);
    // The refusal comes before the dialog is opened, hence no ConfirmDialog under the host.
    settings_page->_clear_data_btn->click();
    EXPECT_EQ(host->findChild<ConfirmDialog*>(), nullptr);
    EXPECT_EQ(toast_text(), QStringLiteral("Stop the scan before clearing local data."));
    // The wipe asks again whether a scan runs, because one can start while the dialog is open. The
    // label that survives shows that nothing was cleared.
    settings_page->_do_clear_data();  // confirmed just as the scan began
    EXPECT_EQ(labels->get(M2), QStringLiteral("Door"));
    held.release->store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
    EXPECT_EQ(page->_model->rowCount(), 1);
}

// ---------------------------------------------------------------- restore

TEST_F(ScanRunTest, RestoreShowsTheSnapshotWithCurrentLabelsAndNeverDuringAScan) {
    const auto a = sites->create(QStringLiteral("A"), QStringLiteral("10.77.0.0/24"));
    const auto b = sites->create(QStringLiteral("B"), QStringLiteral("10.77.0.0/24"));
    // Three kinds of recorded row: a conflict with a MAC, an offline device without one, and an
    // online device with neither vendor nor hostname.
    DeviceEntry cam(status::CONFLICT, QStringLiteral("10.77.0.5"), M1, QStringLiteral("Acme"), QStringLiteral("cam"), 3.0);
    DeviceEntry door(status::OFFLINE, QStringLiteral("10.77.0.6"), std::nullopt, {}, QStringLiteral("door"), {});
    DeviceEntry plug(status::ONLINE, QStringLiteral("10.77.0.7"), M2, {}, {}, 1.0);
    sites->save_snapshot(a.id, QStringLiteral("10.77.0.0/24"), {cam, door, plug}, QStringLiteral("2026-03-01T06:27:55+00:00"));
    labels->set(M1, QStringLiteral("Gate camera"));  // labelled after the scan
    sites->set_current(a.id);
    build();

    // Start-up restore: rows as recorded, the label current, the banner shown.
    EXPECT_EQ(table_keys(), (std::vector<QString>{M1 + " conflict", "10.77.0.6 offline", M2 + " online"}));
    // Labels are looked up by MAC when the snapshot is restored, so a label given after the scan
    // shows. The second row has no MAC and stays unlabelled.
    EXPECT_EQ(page->_model->device_at(0)->label, "Gate camera");
    EXPECT_TRUE(page->_model->device_at(0)->label_confirmed);
    EXPECT_TRUE(page->_model->device_at(1)->label.isEmpty());
    EXPECT_TRUE(page->_restored);
    EXPECT_TRUE(page->_last_scan_banner->isVisible());
    EXPECT_TRUE(page->_last_scan_text->text().contains("10.77.0.0/24"));
    // U+2066 opens a left-to-right isolate, which the banner adds only in a right-to-left layout.
    EXPECT_FALSE(page->_last_scan_text->text().contains(QChar(0x2066)));
    EXPECT_EQ(page->_stack->currentIndex(), STATE_TABLE);

    // Restored rows are no prior sighting: a scan after them re-adds nothing.
    script.set({.hosts = {scripted_host("10.77.0.9", M3)}});
    // Rows that came from a snapshot are replaced, not merged: had they counted as seen before,
    // the silent ones would have come back next to M3.
    scan_once();
    EXPECT_EQ(table_keys(), (std::vector<QString>{M3 + " online"}));
    EXPECT_FALSE(page->_last_scan_banner->isVisible());

    // A site change during a scan waits for its end.
    bus->select(a.id);
    ScanScript held{.hosts = {scripted_host("10.77.0.9", M3)}, .hold = true};
    script.set(held);
    scan_button()->click();
    wait_streamed(1);
    // Choosing B must neither empty the table nor bring up a banner while the scan is live.
    bus->select(b.id);
    EXPECT_EQ(table_keys(), (std::vector<QString>{M3 + " online"}));
    EXPECT_FALSE(page->_last_scan_banner->isVisible());
    bus->select(a.id);
    held.release->store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
    // Back on A, the run's own site, by its end: the live rows stay live.
    EXPECT_FALSE(page->_restored);
    EXPECT_FALSE(page->_last_scan_banner->isVisible());
    EXPECT_EQ(table_keys(), (std::vector<QString>{M3 + " online"}));

    // A site without a snapshot empties the table.
    bus->select(b.id);
    EXPECT_EQ(page->_model->rowCount(), 0);
    EXPECT_FALSE(page->_last_scan_banner->isVisible());
    EXPECT_FALSE(page->_restored);
    EXPECT_EQ(page->_stack->currentIndex(), STATE_EMPTY);
}

TEST_F(ScanRunTest, RestoreWithoutAServiceLooksUpNoLabelAndMakesNoService) {
    const auto a = sites->create(QStringLiteral("A"), QStringLiteral("10.77.0.0/24"));
    DeviceEntry cam(status::ONLINE, QStringLiteral("10.77.0.5"), M1, {}, {}, 3.0);
    sites->save_snapshot(a.id, QStringLiteral("10.77.0.0/24"), {cam});
    labels->set(M1, QStringLiteral("Gate camera"));
    sites->set_current(a.id);
    build({.with_service = false});
    // The row is restored, but the stored label is not applied: the page gets labels through the
    // scan service, and it does not make one for itself.
    ASSERT_EQ(page->_model->rowCount(), 1);
    EXPECT_TRUE(page->_model->device_at(0)->label.isEmpty());
    EXPECT_FALSE(page->_scan_service);
}

TEST_F(ScanRunTest, TheBannerIsolatesDateAndSubnetOnlyRightToLeft) {
    const auto a = sites->create(QStringLiteral("A"), QStringLiteral("10.77.0.0/24"));
    sites->save_snapshot(a.id, QStringLiteral("10.77.0.0/24"), {}, QStringLiteral("2026-03-01T06:27:55+00:00"));
    sites->set_current(a.id);
    // Set before build(), because the banner's text is composed during the restore at start-up.
    test::ScopedLayoutDirection rtl(Qt::RightToLeft);
    build();
    const QString text = page->_last_scan_text->text();
    EXPECT_TRUE(text.contains(QStringLiteral("\u206610.77.0.0/24\u2069"))) << text.toStdString();
    // Two isolates, one around the date and one around the subnet, keep each from being reordered
    // inside right-to-left text.
    EXPECT_EQ(text.count(QChar(0x2066)), 2);
    EXPECT_EQ(page->_model->rowCount(), 0);
    // A snapshot without devices still counts as a scan that was made, so the page shows the table
    // and not the empty state.
    EXPECT_EQ(page->_stack->currentIndex(), STATE_TABLE);
}

// ---------------------------------------------------------------- menus

// The open menu of that name (a closed one may still wait for its deletion).
MenuOverlay* open_menu(QWidget* window, const char* name) {
    for (auto* menu : window->findChildren<MenuOverlay*>(QString::fromLatin1(name)))
        if (menu->isVisible()) return menu;
    return nullptr;
}

TEST_F(ScanRunTest, SiteMenuListsRecentSitesAndPicksThroughTheBus) {
    const auto a = sites->create(QStringLiteral("A"), {});
    const auto b = sites->create(QStringLiteral("B"), {});
    const auto c = sites->create(QStringLiteral("C"), {});
    // C is scanned before A, and B not at all. The menu lists the latest scan first and the
    // unscanned site last, even though B is the current one.
    sites->update_scan(c.id, QStringLiteral("10.77.0.0/24"), 4);
    sites->update_scan(a.id, QStringLiteral("10.77.0.0/24"), 0);
    sites->set_current(b.id);
    build();
    page->_site_selector->click();
    MenuOverlay* menu = open_menu(host.get(), "siteMenuPopup");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    QStringList names;
    for (auto* label : menu->findChildren<QLabel*>(QStringLiteral("siteMenuName"))) names << label->text();
    EXPECT_EQ(names, (QStringList{"A", "C", "B"}));
    // The current site's row has an object name of its own. The rows named siteMenuRow are
    // therefore A and C, and index 1 below is C.
    auto* current = menu->findChild<QPushButton*>(QStringLiteral("siteMenuRowCurrent"));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->findChild<QLabel*>(QStringLiteral("siteMenuName"))->text(), "B");
    // The menu deletes itself after a pick, so it is watched through a QPointer and not touched
    // again.
    QPointer<MenuOverlay> gone(menu);
    menu->findChildren<QPushButton*>(QStringLiteral("siteMenuRow"))[1]->click();  // C
    EXPECT_EQ(sites->current_site_id(), c.id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 2000));  // closed and deleted
    EXPECT_TRUE(page->_site_selector->text().startsWith("C  "));
}

TEST_F(ScanRunTest, AdapterMenuPutsTheTargetFirstAndAutoDetectStoresEmpty) {
    auto e = std::make_shared<test::FakeEnumerator>();
    e->up[QStringLiteral("eth0")] = true;
    e->up[QStringLiteral("usb1")] = true;
    e->add(QStringLiteral("eth0"), QStringLiteral("AA:BB:CC:00:00:01"), {{QStringLiteral("10.20.0.7"), QStringLiteral("255.255.255.0")}});
    e->add(QStringLiteral("usb1"), QStringLiteral("AA:BB:CC:00:00:02"), {{QStringLiteral("192.168.50.4"), QStringLiteral("255.255.255.0")}});
    enumerator.reset();  // a guard restores what it found
    enumerator = std::make_unique<test::EnumeratorGuard>(e);
    settings_store->set(storage::SCAN_SUBNET, QStringLiteral("192.168.50.0/24"));
    build();
    page->_subnet_selector->click();
    MenuOverlay* menu = open_menu(host.get(), "adapterMenuPopup");
    ASSERT_TRUE(menu);
    QStringList cidrs;
    for (auto* label : menu->findChildren<QLabel*>(QStringLiteral("adapterMenuCidr"))) cidrs << label->text();
    EXPECT_EQ(cidrs, (QStringList{"192.168.50.0/24", "10.20.0.0/24"}));
    auto* current = menu->findChild<QPushButton*>(QStringLiteral("adapterMenuRowCurrent"));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->findChild<QLabel*>(QStringLiteral("adapterMenuName"))->text(), "usb1");
    // The target's row has a different object name, so this finds the eth0 row. The click both
    // stores the subnet and retargets the page.
    menu->findChild<QPushButton*>(QStringLiteral("adapterMenuRow"))->click();
    EXPECT_EQ(settings_store->get(storage::SCAN_SUBNET), "10.20.0.0/24");
    EXPECT_EQ(page->_target_subnet, "10.20.0.0/24");

    // Nothing enumerated: "Auto-detected" stores the empty text and targets the detected subnet.
    enumerator.reset();
    enumerator = std::make_unique<test::EnumeratorGuard>(std::make_shared<test::FakeEnumerator>());
    page->_subnet_selector->click();
    menu = open_menu(host.get(), "adapterMenuPopup");
    ASSERT_TRUE(menu);
    // With no adapter rows to offer, the auto-detect row is the current one.
    auto* auto_row = menu->findChild<QPushButton*>(QStringLiteral("adapterMenuRowCurrent"));
    ASSERT_TRUE(auto_row);
    auto_row->click();
    EXPECT_EQ(settings_store->get(storage::SCAN_SUBNET), "");
    EXPECT_EQ(page->_target_subnet, page->_detect_subnet());
}

TEST_F(ScanRunTest, QuickPortsStoresEachClickWithTheMenuOpen) {
    build();
    page->_scan_options->click();
    MenuOverlay* menu = open_menu(host.get(), "scanOptionsPopup");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->port_option);
    // The option shows its state through its icon, so the icon is rendered to an image and
    // compared. The first click switches the option off and must change the picture; the second
    // must give back the same one.
    const QImage on = menu->port_option->icon().pixmap(QSize(16, 16), 2.0).toImage();
    menu->port_option->click();
    EXPECT_EQ(settings_store->get(storage::SCAN_QUICK_PORTS), "0");
    EXPECT_FALSE(page->_quick_ports);
    // Unlike a pick in the site menu, a click here leaves the menu open.
    EXPECT_TRUE(menu->isVisible());
    EXPECT_NE(menu->port_option->icon().pixmap(QSize(16, 16), 2.0).toImage(), on);
    menu->port_option->click();
    EXPECT_EQ(settings_store->get(storage::SCAN_QUICK_PORTS), "1");
    EXPECT_EQ(menu->port_option->icon().pixmap(QSize(16, 16), 2.0).toImage(), on);

    // Reached without a menu among the sender's parents: flips and stores only.
    page->_toggle_quick_ports();
    EXPECT_EQ(settings_store->get(storage::SCAN_QUICK_PORTS), "0");
}

}  // namespace
}  // namespace kestrovan::ui
