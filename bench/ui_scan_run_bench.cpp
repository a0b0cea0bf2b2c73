// The scan page's two bulk steps on the GUI thread over a /20's worth of rows
// (4094): the end of a scan (conflicts, last-seen merge, repaint, status, the
// save of count and snapshot to the site in one commit) and the restore of a
// snapshot with each row's saved label looked up. Bound: 100 ms each, on the
// GUI thread (the CPU column is that thread's time).
#include <memory>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "kestrovan/scan_service.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/last_seen.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "bench_support.h"

namespace {

using namespace kestrovan;

constexpr int ROWS = 4094;

QString ip_of(int i) { return QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256); }
QString mac_of(int i) { return QStringLiteral("02:00:00:00:%1:%2").arg(i / 256, 2, 16, QLatin1Char('0')).arg(i % 256, 2, 16, QLatin1Char('0')).toUpper(); }

DeviceEntry row(int i) {
    DeviceEntry e(status::ONLINE, ip_of(i), mac_of(i), QStringLiteral("Acme Networks"), QStringLiteral("host-%1").arg(i), 1.5);
    e.ports = {80, 443};
    return e;
}

struct Profile {
    Profile() {
        const QString db = dir.filePath(QStringLiteral("kestrovan.db"));
        settings = std::make_shared<storage::SettingsStore>(db);
        sites = std::make_shared<storage::SiteStore>(db);
        labels = std::make_shared<storage::LabelStore>(db);
        service = std::make_shared<ScanService>(ScanService::Stores{.settings = settings, .labels = labels});
        site = sites->create(QStringLiteral("Campus"), QStringLiteral("10.1.0.0/20"));
        sites->set_current(site.id);
    }
    std::unique_ptr<ui::ScanPage> page() {
        auto p = std::make_unique<ui::ScanPage>(ui::ScanPage::Collaborators{
            .scan_service = service, .site_store = sites, .settings_store = settings});
        p->resize(1600, 900);
        p->show();
        return p;
    }
    QTemporaryDir dir;
    std::shared_ptr<storage::SettingsStore> settings;
    std::shared_ptr<storage::SiteStore> sites;
    std::shared_ptr<storage::LabelStore> labels;
    std::shared_ptr<ScanService> service;
    storage::Site site;
};

// The previous table of 4094 rows; this scan finds all but every tenth.
void BM_EndOfScan4094(benchmark::State& state) {
    Profile profile;
    auto page = profile.page();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<DeviceRef> prior;
        for (int i = 0; i < ROWS; ++i) prior.push_back(std::make_shared<DeviceEntry>(row(i)));
        page->_model->clear();
        for (int i = 0; i < ROWS; ++i)
            if (i % 10) page->_model->add_device(std::make_shared<DeviceEntry>(row(i)));
        page->_prior_devices = ui::prior_devices_for_launch(prior, {true, profile.site.id}, profile.site.id);
        page->_scan_stopped = false;
        page->_scan_site_id = profile.site.id;
        page->_scan_subnet = QStringLiteral("10.1.0.0/20");
        state.ResumeTiming();
        page->_on_scan_finished(ROWS, 12.5, false);
    }
    state.counters["rows"] = page->_model->rowCount();
    state.counters["bound_ms"] = 100.0;
}
BENCHMARK(BM_EndOfScan4094)->Unit(benchmark::kMillisecond);

// A stored snapshot of 4094 rows, every fourth device labelled.
void BM_Restore4094(benchmark::State& state) {
    Profile profile;
    std::vector<DeviceEntry> devices;
    for (int i = 0; i < ROWS; ++i) devices.push_back(row(i));
    profile.sites->save_snapshot(profile.site.id, QStringLiteral("10.1.0.0/20"), devices);
    for (int i = 0; i < ROWS; i += 4) profile.labels->set(mac_of(i), QStringLiteral("Device %1").arg(i));
    auto page = profile.page();
    for (auto _ : state) page->_restore_current_site_snapshot();
    state.counters["rows"] = page->_model->rowCount();
    state.counters["bound_ms"] = 100.0;
}
BENCHMARK(BM_Restore4094)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kestrovan::bench::run_styled_benchmarks(argc, argv); }
