// The scan page end to end in a namespace lab: a click on "Scan Site" runs the
// real worker, tiers and enrichment; rows stream in with the lab hosts' MACs;
// a host taken down comes back offline on the rescan; the site's snapshot and
// count are in the profile database; Stop ends a run at once, with pings in
// flight, and keeps what the run had shown.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>

#include "kestrovan/scan/engine.h"
#include "kestrovan/scan/process.h"
#include "kestrovan/scan_service.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/device_table_view.h"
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
// timeout (or `timeout_ms`), and a site "Lab" on the subnet, selected.
struct LabProfile {
    explicit LabProfile(const QString& subnet, const QString& timeout_ms = QStringLiteral("300"))
        : appdata{"LOCALAPPDATA", dir.path().toStdString()},
          db(dir.filePath(QStringLiteral("kestrovan.db"))),
          settings(std::make_shared<storage::SettingsStore>(db)),
          sites(std::make_shared<storage::SiteStore>(db)),
          service(std::make_shared<ScanService>(
              ScanService::Stores{.settings = settings, .labels = std::make_shared<storage::LabelStore>(db)})),
          site(sites->create(QStringLiteral("Lab"), subnet)),
          bus(sites.get()) {
        service->record_acknowledgment();
        settings->set(storage::SCAN_TIMEOUT_MS, timeout_ms);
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

// ---------------------------------------------------------------- stop

// What the table shows, cell by cell, by the IP address a row shows; group
// header rows left out.
using ShownRows = std::map<QString, std::array<QString, COLUMN_COUNT>>;

ShownRows shown_rows(const QAbstractItemModel& view) {
    ShownRows out;
    for (int r = 0; r < view.rowCount(); ++r) {
        if (!view.data(view.index(r, 0), ROLE_GROUP_HEADER).isNull()) continue;
        std::array<QString, COLUMN_COUNT> cells;
        for (int c = 0; c < COLUMN_COUNT; ++c) cells[static_cast<size_t>(c)] = view.data(view.index(r, c)).toString();
        out[cells[COL_IP]] = cells;
    }
    return out;
}

// Children of this process named `comm`, running or not yet reaped.
int children_named(const std::string& comm) {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // "pid (comm) state ppid ..."
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size()) continue;
        const pid_t ppid = static_cast<pid_t>(std::atol(line.c_str() + close + 4));
        n += ppid == getpid() && line.compare(open + 1, close - open - 1, comm) == 0;
    }
    return n;
}

// Pipe ends this process holds open.
int open_pipes() {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
        n += std::filesystem::read_symlink(entry.path(), ec).string().rfind("pipe:", 0) == 0;
    return n;
}

// A lab whose discovery keeps pings in flight for seconds: with a 10 s
// time-out, the slow peer's echo takes 6 s and the silent one's never comes.
// The camera has a maker, a name, a port and a suggested label.
std::unique_ptr<Lab> stop_lab() {
    LabSpec spec;
    spec.with_gateway = false;
    spec.prefix_len = 27;
    spec.hosts = {{.name = "cam", .mac = "00:40:8C:12:34:56"},
                  {.name = "h1"},
                  {.name = "h2"},
                  {.name = "slow", .delay_ms = 3000},
                  {.name = "silent", .drop_icmp = true}};
    auto lab = Lab::create(spec);
    lab->start_tcp_listener("cam", 554);
    lab->start_avahi("cam", "lobby-cam");
    return lab;
}

// A window holding a scan page on the lab's profile, shown.
std::unique_ptr<QWidget> page_window(LabProfile& profile, ScanPage*& page) {
    auto window = std::make_unique<QWidget>();
    window->resize(1280, 800);
    page = new ScanPage({.scan_service = profile.service,
                         .site_store = profile.sites,
                         .settings_store = profile.settings,
                         .site_bus = &profile.bus});
    page->setParent(window.get());
    page->resize(window->size());
    window->show();
    QCoreApplication::processEvents();
    return window;
}

// Starts a scan, waits for `reached` and stops it; answers how long the page
// took to show the stopped state, in ms (-1: it never did within 30 s).
qint64 scan_and_stop(ScanPage& page, const std::function<bool(qint64 ms)>& reached, ShownRows* before = nullptr) {
    QElapsedTimer run;
    page._scan_button->click();
    run.start();
    if (!page._worker) return -1;
    if (!QTest::qWaitFor([&] { return reached(run.elapsed()) || !page._worker; }, 60000) || !page._worker) return -1;
    if (before) *before = shown_rows(*page._table->model());
    QElapsedTimer stop;
    page._scan_button->click();
    stop.start();
    if (!QTest::qWaitFor([&] { return !page._worker; }, 30000)) return -1;
    return stop.elapsed();
}

// The row of `ip`, once it is there.
DeviceRef row_of(const DeviceTableModel& model, const QString& ip) {
    for (const DeviceRef& d : model.all_devices())
        if (d->ip == ip) return d;
    return nullptr;
}

TEST(ScanPageLab, StopEndsARunWithPingsInFlightAtOnceAndKeepsEveryValueItShowed) {
    KESTROVAN_REQUIRE_LAB();
    const std::unique_ptr<Lab> lab = stop_lab();
    LabProfile profile(q(lab->subnet()), QStringLiteral("10000"));
    ASSERT_TRUE(profile.dir.isValid());
    ScanPage* shown = nullptr;
    const std::unique_ptr<QWidget> window = page_window(profile, shown);
    ScanPage& page = *shown;
    const auto two_seconds_in = [](qint64 ms) { return ms >= 2000; };
    const auto slow_row_shown = [&](qint64) { return row_of(*page._model, q(lab->ip("slow"))) != nullptr; };
    const auto camera_enriched = [&](qint64) {
        const DeviceRef cam = row_of(*page._model, q(lab->ip("cam")));
        return cam && cam->enriched;
    };

    struct Moment {
        const char* name;
        std::function<bool(qint64 ms)> reached;
        bool grouped;  // the table's rows under group headers
    };
    const Moment moments[] = {
        {"two seconds in: the slow and the silent peer's pings in flight", two_seconds_in, false},
        {"the slow peer's row shown: the silent one's ping in flight", slow_row_shown, true},
        {"the camera enriched: the other hosts' look-ups in flight", camera_enriched, false},
        {"the camera enriched, in a grouped table", camera_enriched, true},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.name);
        if (page._grouped != m.grouped) page._group_toggle->click();
        const int pipes = open_pipes();
        ShownRows before;
        const qint64 took = scan_and_stop(page, m.reached, &before);
        ASSERT_GE(took, 0) << "the run did not stop";
        EXPECT_LE(took, 500) << "ms from Stop to the stopped page";
        EXPECT_EQ(page._scan_button->text(), "Scan Site");
        EXPECT_TRUE(page._status_scan->text().startsWith("Scan stopped after")) << page._status_scan->text().toStdString();
        // Every child ended and reaped, its pipe closed.
        EXPECT_EQ(scan::running_children(), 0u);
        EXPECT_EQ(children_named("ping"), 0);
        EXPECT_EQ(open_pipes(), pipes);

        ASSERT_FALSE(before.empty());
        const ShownRows after = shown_rows(*page._table->model());
        // Every host that answered its echo shows the round trip measured, enriched
        // or not; the silent one has none.
        for (const auto& [ip, cells] : after) {
            if (ip == q(lab->ip("silent"))) EXPECT_EQ(cells[COL_LATENCY], BLANK_TEXT);
            else EXPECT_TRUE(cells[COL_LATENCY].endsWith(QLatin1String(" ms"))) << ip.toStdString();
        }
        for (const auto& [key, cells] : before) {
            ASSERT_TRUE(after.count(key)) << key.toStdString();
            for (int c = COL_IP; c < COL_ACTIONS; ++c) {
                const QString& was = cells[static_cast<size_t>(c)];
                const QString& now = after.at(key)[static_cast<size_t>(c)];
                // A value that was shown stays; one still pending is not pending any more.
                if (was == PENDING_TEXT) EXPECT_NE(now, PENDING_TEXT) << key.toStdString() << " column " << c;
                else if (!was.isEmpty() && was != BLANK_TEXT) EXPECT_EQ(now, was) << key.toStdString() << " column " << c;
            }
        }
    }

    // The window's close stops the same way: its wait ends as soon.
    page._scan_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page._model->rowCount() >= 3; }, 10000));
    QElapsedTimer close;
    close.start();
    EXPECT_TRUE(page.stop_and_wait_for_close());
    EXPECT_LE(close.elapsed(), 500) << "ms the close waited";
    EXPECT_EQ(scan::running_children(), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page._worker; }, 10000));

    // The stopped page as a person sees it, left to right and right to left.
    test::take_screenshots(QStringLiteral("scan_page_lab_stopped"), [&]() -> std::unique_ptr<QWidget> {
        ScanPage* stopped = nullptr;
        std::unique_ptr<QWidget> shot = page_window(profile, stopped);
        EXPECT_GE(scan_and_stop(*stopped, two_seconds_in), 0);
        return shot;
    }, {QSize(1280, 800)});
}

}  // namespace
}  // namespace kestrovan::ui
