// Export CSV from the scan page over a full /20 (4094 rows): the model's
// records copied, the file rendered, written through a temporary file and
// renamed into place. The file chooser answers at once. Bound: 100 ms.
#include <memory>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "kestrovan/scan/subnet.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/csv_export.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/toolkit/probes.h"
#include "bench_support.h"

namespace {

using namespace kestrovan;

// No adapter is asked: the rail's network card gets no record.
class NoProbes final : public ui::ToolkitProbes {
public:
    std::optional<scan::NetworkInfo> network_info() const override { return std::nullopt; }
};

void BM_ExportFullSlash20(benchmark::State& state) {
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.path().toUtf8());
    ui::set_toolkit_probes(std::make_shared<NoProbes>());
    const QString path = dir.filePath(QStringLiteral("scan.csv"));
    ui::set_save_file_chooser([path](QWidget*, const QString&, const QString&, const QString&) { return path; });
    auto settings = std::make_shared<storage::SettingsStore>(dir.filePath(QStringLiteral("profile.db")));
    ui::ScanPage page({.settings_store = settings});
    const QStringList hosts = scan::hosts_in_subnet(QStringLiteral("10.40.0.0/20"));
    for (int i = 0; i < hosts.size(); ++i) {
        auto entry = std::make_shared<DeviceEntry>(QStringLiteral("online"), hosts[i],
                                                   QString::asprintf("02:00:00:%02X:%02X:%02X", i >> 16 & 0xff, i >> 8 & 0xff, i & 0xff),
                                                   QStringLiteral("Vendor %1").arg(i % 37),
                                                   QStringLiteral("host-%1.lan").arg(i), 1.0 + i % 9);
        entry->ports = {80, 443};
        entry->label = QStringLiteral("Camera");
        page._model->add_device(entry);
    }
    for (auto _ : state) page._on_export_csv();
    state.counters["rows"] = static_cast<double>(page._model->rowCount());
    state.counters["bound_ms"] = 100.0;
    ui::set_save_file_chooser({});
    ui::set_toolkit_probes(nullptr);
}
BENCHMARK(BM_ExportFullSlash20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kestrovan::bench::run_styled_benchmarks(argc, argv); }
