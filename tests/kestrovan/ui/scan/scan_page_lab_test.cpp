// The scan page end to end in a namespace lab: a click on "Scan Site" runs the
// real worker, tiers and enrichment; rows stream in with the lab hosts' MACs;
// a host taken down comes back offline on the rescan; the site's snapshot and
// count are in the profile database.
#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>

#include "kestrovan/scan/engine.h"
#include "kestrovan/scan_service.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/scan/worker_hook.h"
#include "kestrovan/ui/shared/site_bus.h"
#include "kestrovan/ui/shared/toast.h"
#include "../../storage/storage_test_util.h"
#include "support/lab.h"
#include "support/scoped_env.h"
#include "support/ui/screenshot.h"

namespace kestrovan::ui {
namespace {

using test::Lab;
using test::LabSpec;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A fresh profile for scanning `subnet`: the scan acknowledged, a short
// timeout, and a site "Lab" on the subnet, selected.
struct LabProfile {
    explicit LabProfile(const QString& subnet)
        : appdata{"LOCALAPPDATA", dir.path().toStdString()},
          db(dir.filePath(QStringLiteral("kestrovan.db"))),
          settings(std::make_shared<storage::SettingsStore>(db)),
          sites(std::make_shared<storage::SiteStore>(db)),
          service(std::make_shared<ScanService>(
              ScanService::Stores{.settings = settings, .labels = std::make_shared<storage::LabelStore>(db)})),
          site(sites->create(QStringLiteral("Lab"), subnet)),
          bus(sites.get()) {
        service->record_acknowledgment();
        settings->set(storage::SCAN_TIMEOUT_MS, QStringLiteral("300"));
        settings->set(storage::SCAN_SUBNET, subnet);
        bus.select(site.id);
    }

    QTemporaryDir dir;
    test::ScopedEnv appdata;
    const QString db;
    std::shared_ptr<storage::SettingsStore> settings;
    std::shared_ptr<storage::SiteStore> sites;
    std::shared_ptr<ScanService> service;
    const storage::Site site;
    SiteBus bus;
};

// The page on the profile's stores, in a window of 1600 x 900 px, shown.
struct PageWindow {
    explicit PageWindow(LabProfile& profile)
        : page(new ScanPage({.scan_service = profile.service,
                             .site_store = profile.sites,
                             .settings_store = profile.settings,
                             .site_bus = &profile.bus},
                            &window)) {
        window.resize(1600, 900);
        page->resize(window.size());
        window.show();
        QCoreApplication::processEvents();
    }

    QWidget window;
    ScanPage* page;
};

// The page's rows by IP.
std::map<QString, DeviceRef> rows_by_ip(DeviceTableModel& model) {
    std::map<QString, DeviceRef> out;
    for (const DeviceRef& d : model.all_devices()) out[d->ip] = d;
    return out;
}

void grab(QWidget& widget, const QString& name) {
    const QString path = test::screenshot_path(name, QStringLiteral("en"), widget.size());
    // The lab may run before any screenshot test has made the folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << path.toStdString();
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

TEST(ScanPageLab, ScanSiteStreamsRowsAndARescanShowsAHostThatLeftAsOffline) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.with_gateway = false;  // nothing routes off the lab subnet
    spec.hosts = {{.name = "h1"}, {.name = "h2"}, {.name = "h3"}, {.name = "quiet", .drop_icmp = true}};
    auto lab = Lab::create(spec);

    LabProfile profile(q(lab->subnet()));
    ASSERT_TRUE(profile.dir.isValid());

    // The hook only watches: the worker runs the real scan.
    QPointer<scan::ScanWorker> worker;
    const ScanWorkerHook previous = set_scan_worker_hook([&](scan::ScanWorker& w) { worker = &w; });

    PageWindow shown(profile);
    QWidget& window = shown.window;
    ScanPage* page = shown.page;
    ASSERT_EQ(page->_target_subnet, q(lab->subnet()));

    QSignalSpy inserted(page->_model, &QAbstractItemModel::rowsInserted);
    int rows_while_running = 0;
    QObject::connect(page->_model, &QAbstractItemModel::rowsInserted, page, [&] {
        if (worker && worker->isRunning()) ++rows_while_running;
    });
    const auto scan = [&] {
        page->_scan_button->click();
        EXPECT_TRUE(worker);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 120000));
    };

    scan();
    EXPECT_GT(rows_while_running, 0);  // rows came before the worker ended
    EXPECT_GE(inserted.count(), 4);
    auto rows = rows_by_ip(*page->_model);
    for (const std::string& h : lab->host_names()) {
        ASSERT_TRUE(rows.count(q(lab->ip(h)))) << h;
        EXPECT_EQ(rows[q(lab->ip(h))]->mac, q(lab->mac(h))) << h;
        EXPECT_EQ(rows[q(lab->ip(h))]->status, status::ONLINE) << h;
    }
    grab(window, QStringLiteral("scan_page_lab_first"));

    // h2 leaves; its neighbour entry would otherwise answer for it for a few seconds.
    ASSERT_EQ(lab->exec("h2", "ip link set " + lab->ifname("h2") + " down"), 0);
    lab->exec("", "ip neigh flush to " + lab->ip("h2") + " dev " + lab->scanner_if());
    scan();
    rows = rows_by_ip(*page->_model);
    ASSERT_TRUE(rows.count(q(lab->ip("h2"))));
    EXPECT_EQ(rows[q(lab->ip("h2"))]->status, status::OFFLINE);
    EXPECT_EQ(rows[q(lab->ip("h2"))]->mac, q(lab->mac("h2")));
    EXPECT_FALSE(rows[q(lab->ip("h2"))]->latency_ms);
    for (const char* h : {"h1", "h3", "quiet"}) EXPECT_EQ(rows[q(lab->ip(h))]->status, status::ONLINE) << h;
    grab(window, QStringLiteral("scan_page_lab_rescan"));

    // What the profile holds, read through a store of its own.
    storage::SiteStore reader(profile.db);
    const auto snapshot = reader.load_snapshot(profile.site.id);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->subnet, q(lab->subnet()));
    ASSERT_EQ(static_cast<int>(snapshot->devices.size()), page->_model->rowCount());
    EXPECT_EQ(reader.get(profile.site.id)->last_device_count, page->_model->rowCount());
    bool h2_offline = false;
    for (const DeviceEntry& d : snapshot->devices) h2_offline |= d.ip == q(lab->ip("h2")) && d.status == status::OFFLINE;
    EXPECT_TRUE(h2_offline);

    set_scan_worker_hook(previous);
}

// A labels table of other columns: the page says once that the labels could
// not be read, and a scan still brings every host with its name and ports.
TEST(ScanPageLab, ADamagedLabelsTableCostsTheScannedHostsOnlyTheirLabels) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.with_gateway = false;
    spec.prefix_len = 28;
    spec.hosts = {{.name = "nb"}, {.name = "web"}};
    auto lab = Lab::create(spec);
    lab->start_nmbd("nb", "KVNAMED", "KVGROUP");
    lab->start_tcp_listener("web", 80);

    LabProfile profile(q(lab->subnet()));
    ASSERT_TRUE(profile.dir.isValid());
    profile.sites->save_snapshot(profile.site.id, q(lab->subnet()), {});
    storage::testing::RawDb(profile.db).exec(
        "DROP TABLE device_labels; CREATE TABLE device_labels (mac TEXT PRIMARY KEY, note TEXT)");

    PageWindow shown(profile);
    QWidget& window = shown.window;
    ScanPage* page = shown.page;
    const auto toast_text = [&] {
        auto* toast = window.findChild<Toast*>();
        return toast && toast->isVisible() ? toast->label()->text() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast_text().isEmpty(); }, 5000));
    EXPECT_EQ(toast_text(), QStringLiteral("The device labels could not be read."));

    page->_scan_button->click();
    ASSERT_TRUE(page->_worker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 120000));
    auto rows = rows_by_ip(*page->_model);
    for (const std::string& h : lab->host_names()) {
        ASSERT_TRUE(rows.count(q(lab->ip(h)))) << h;
        EXPECT_EQ(rows[q(lab->ip(h))]->status, status::ONLINE) << h;
    }
    EXPECT_EQ(rows[q(lab->ip("nb"))]->hostname, QStringLiteral("KVNAMED"));
    const std::vector<int>& ports = rows[q(lab->ip("web"))]->ports;
    EXPECT_NE(std::find(ports.begin(), ports.end(), 80), ports.end());
    // Saved with the scan, the damaged table left as it was.
    storage::SiteStore reader(profile.db);
    EXPECT_EQ(reader.load_snapshot(profile.site.id)->devices.size(), rows.size());
    EXPECT_EQ(storage::testing::RawDb(profile.db).scalar("SELECT group_concat(name) FROM pragma_table_info('device_labels')"),
              "mac,note");
}

// The address `ip` with its last part replaced by `last` ("10.1.2.3", 0 -> "10.1.2.0").
QString with_last_part(const std::string& ip, int last) {
    const QString text = q(ip);
    return text.left(text.lastIndexOf(QLatin1Char('.')) + 1) + QString::number(last);
}

TEST(ScanPageLab, AScanOfASmallerSubnetBringsBackNoRowFromOutsideIt) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.with_gateway = false;
    spec.scanner_host_index = 100;
    spec.hosts = {{.name = "h1", .host_index = 10}, {.name = "h2", .host_index = 20}, {.name = "router", .host_index = 254}};
    auto lab = Lab::create(spec);

    LabProfile profile(q(lab->subnet()));
    ASSERT_TRUE(profile.dir.isValid());

    PageWindow shown(profile);
    ScanPage* page = shown.page;
    const auto scan = [&] {
        page->_scan_button->click();
        ASSERT_TRUE(page->_worker);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 120000));
    };

    scan();
    auto rows = rows_by_ip(*page->_model);
    for (const char* h : {"h1", "h2", "router"}) {
        ASSERT_TRUE(rows.count(q(lab->ip(h)))) << h;
        EXPECT_EQ(rows[q(lab->ip(h))]->status, status::ONLINE) << h;
    }

    // h2 leaves; then a scan of the /26 at the start of the /24, which holds h1
    // and h2 but neither the router (.254) nor this machine (.100).
    ASSERT_EQ(lab->exec("h2", "ip link set " + lab->ifname("h2") + " down"), 0);
    lab->exec("", "ip neigh flush to " + lab->ip("h2") + " dev " + lab->scanner_if());
    const QString quarter = with_last_part(lab->ip("h1"), 0) + QStringLiteral("/26");
    page->_select_subnet(nullptr, quarter);
    ASSERT_EQ(page->_target_subnet, quarter);
    scan();
    rows = rows_by_ip(*page->_model);
    EXPECT_FALSE(rows.count(q(lab->ip("router")))) << "a router the scan never asked shows as offline";
    EXPECT_FALSE(rows.count(q(lab->scanner_ip())));
    ASSERT_TRUE(rows.count(q(lab->ip("h1"))));
    EXPECT_EQ(rows[q(lab->ip("h1"))]->status, status::ONLINE);
    ASSERT_TRUE(rows.count(q(lab->ip("h2"))));  // inside the /26 and silent: offline, as before
    EXPECT_EQ(rows[q(lab->ip("h2"))]->status, status::OFFLINE);
    EXPECT_EQ(page->_model->rowCount(), 2);

    // The site's snapshot is this scan's table: the /26 and its two rows.
    storage::SiteStore reader(profile.db);
    const auto snapshot = reader.load_snapshot(profile.site.id);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->subnet, quarter);
    std::set<QString> saved;
    for (const DeviceEntry& d : snapshot->devices) saved.insert(d.ip);
    EXPECT_EQ(saved, (std::set<QString>{q(lab->ip("h1")), q(lab->ip("h2"))}));
    EXPECT_EQ(reader.get(profile.site.id)->last_device_count, 2);
}

}  // namespace
}  // namespace kestrovan::ui
