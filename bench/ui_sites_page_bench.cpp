// One rebuild of the sites page over 500 stored sites: the store read, the
// old rows detached and deleted, 500 new rows built. Bound: 50 ms.
#include <memory>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "kestrovan/ui/sites_page.h"
#include "bench_support.h"

namespace {

using namespace kestrovan;

void BM_Refresh500(benchmark::State& state) {
    QTemporaryDir dir;
    auto store = std::make_shared<storage::SiteStore>(dir.filePath(QStringLiteral("sites.db")));
    for (int i = 0; i < 500; ++i) {
        const auto site = store->create(QStringLiteral("Site %1").arg(i), QStringLiteral("10.0.0.0/24"));
        if (i % 2) store->update_scan(site.id, QStringLiteral("10.0.0.0/24"), i);
    }
    store->set_current(store->list_sites().at(7).id);
    ui::SitesPage page(ui::SitesPage::Collaborators{store});
    page.resize(1280, 800);
    page.show();
    for (auto _ : state) {
        page._refresh();
        // The detached rows die in the event loop; count that as part of it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["bound_ms"] = 50.0;
}
BENCHMARK(BM_Refresh500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kestrovan::bench::run_styled_benchmarks(argc, argv); }
