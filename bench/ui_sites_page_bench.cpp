// One rebuild of the sites page over 500 stored sites, from a settled page (the
// previous build shown and its events delivered, as between two clicks): the
// store read, the new rows built, the old ones detached and deleted. Bound:
// 50 ms. The same rebuild at several sizes shows how its cost grows with the
// number of sites; the shown variant also runs what the rebuild leaves to the
// event loop (the new rows shown, laid out and painted), for scale.
#include <memory>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "kestrovan/ui/sites/sites_page.h"
#include "bench_support.h"

namespace {

using namespace kestrovan;

std::shared_ptr<storage::SiteStore> make_store(const QTemporaryDir& dir, int sites) {
    auto store = std::make_shared<storage::SiteStore>(dir.filePath(QStringLiteral("sites.db")));
    for (int i = 0; i < sites; ++i) {
        const auto site = store->create(QStringLiteral("Site %1").arg(i), QStringLiteral("10.0.0.0/24"));
        if (i % 2) store->update_scan(site.id, QStringLiteral("10.0.0.0/24"), i);
    }
    store->set_current(store->list_sites().at(7).id);
    return store;
}

void refresh_settled(benchmark::State& state, int sites) {
    QTemporaryDir dir;
    auto store = make_store(dir, sites);
    ui::SitesPage page(ui::SitesPage::Collaborators{store});
    page.resize(1280, 800);
    page.show();
    bench::settle();
    for (auto _ : state) {
        page._refresh();
        // The detached rows die in the event loop; count that as part of it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.PauseTiming();
        bench::settle();
        state.ResumeTiming();
    }
}

void BM_Refresh500(benchmark::State& state) {
    refresh_settled(state, 500);
    state.counters["bound_ms"] = 50.0;
}
BENCHMARK(BM_Refresh500)->Unit(benchmark::kMillisecond);

void BM_RefreshSites(benchmark::State& state) { refresh_settled(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_RefreshSites)->Arg(125)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Refresh500Shown(benchmark::State& state) {
    QTemporaryDir dir;
    auto store = make_store(dir, 500);
    ui::SitesPage page(ui::SitesPage::Collaborators{store});
    page.resize(1280, 800);
    page.show();
    bench::settle();
    for (auto _ : state) {
        page._refresh();
        bench::settle();
    }
}
BENCHMARK(BM_Refresh500Shown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kestrovan::bench::run_styled_benchmarks(argc, argv); }
