// Profile store costs: a /20's worth of devices through a site snapshot, and
// a burst of label writes on one thread while a scan thread reads labels.
#include <atomic>
#include <thread>

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "kestrovan/storage/db.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/site_store.h"

namespace {

using namespace kestrovan;
using namespace kestrovan::storage;

// Usable hosts in a /20: 2^12 addresses less the network and broadcast ones.
constexpr int DEVICES = 4094;

std::vector<DeviceEntry> make_devices(int n) {
    std::vector<DeviceEntry> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const QString ip = QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
        const QString mac = QStringLiteral("02:00:00:00:%1:%2")
                                .arg(i / 256, 2, 16, QLatin1Char('0'))
                                .arg(i % 256, 2, 16, QLatin1Char('0'))
                                .toUpper();
        DeviceEntry d(QStringLiteral("online"), ip, mac, QStringLiteral("Crestron Electronics, Inc."),
                      QStringLiteral("device-%1.local").arg(i), 0.5 + i % 40);
        d.os_hint = QStringLiteral("Linux/Unix");
        d.ports = {80, 443, 41794};
        out.push_back(std::move(d));
    }
    return out;
}

void BM_SaveSnapshot(benchmark::State& state) {
    // Declared before the store, so the store is destroyed first and the directory is removed
    // after it.
    QTemporaryDir dir;
    SiteStore store(dir.filePath(QStringLiteral("kestrovan.db")));
    const Site site = store.create(QStringLiteral("Bench"), QStringLiteral("10.0.0.0/20"));
    const auto devices = make_devices(DEVICES);
    // Every iteration saves to the same site, so only the first meets a site without an earlier
    // snapshot.
    for (auto _ : state) store.save_snapshot(site.id, QStringLiteral("10.0.0.0/20"), devices);
    state.SetItemsProcessed(state.iterations() * DEVICES);
}
BENCHMARK(BM_SaveSnapshot)->Unit(benchmark::kMillisecond);

void BM_LoadSnapshot(benchmark::State& state) {
    QTemporaryDir dir;
    SiteStore store(dir.filePath(QStringLiteral("kestrovan.db")));
    const Site site = store.create(QStringLiteral("Bench"), QStringLiteral("10.0.0.0/20"));
    store.save_snapshot(site.id, QStringLiteral("10.0.0.0/20"), make_devices(DEVICES));
    for (auto _ : state) {
        auto snap = store.load_snapshot(site.id);
        benchmark::DoNotOptimize(snap);
    }
    state.SetItemsProcessed(state.iterations() * DEVICES);
}
BENCHMARK(BM_LoadSnapshot)->Unit(benchmark::kMillisecond);

// One burst of `range(0)` label writes (GUI thread) while another store object
// answers label look-ups as a scan would; reports the reads done meanwhile.
void BM_LabelBurstWithConcurrentReader(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestrovan.db"));
    // Two store objects share one database file, so the reads and writes meet in the database
    // rather than in one object.
    LabelStore writer(path);
    LabelStore reader(path);
    const auto devices = make_devices(256);
    const int burst = static_cast<int>(state.range(0));
    std::int64_t reads = 0;
    std::int64_t hits = 0;
    int round = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread scan([&] {
            size_t i = 0;
            // Relaxed order is enough because the flag only ends the loop. The plain counters
            // reads and hits belong to this thread until join() hands them back to the benchmark
            // thread.
            while (!done.load(std::memory_order_relaxed)) {
                if (reader.get(devices[i++ % devices.size()].mac)) ++hits;
                ++reads;
            }
        });
        // A burst of 100 labels only the first 100 of the 256 devices, while the reader cycles
        // through all of them, so the other 156 always miss. The round number in the text makes
        // each burst write a label that differs from the last.
        for (int i = 0; i < burst; ++i)
            writer.set(devices[static_cast<size_t>(i) % devices.size()].mac, QStringLiteral("Label %1").arg(round));
        // Must come before the join, or the reader would loop forever and the join would never
        // return.
        done = true;
        scan.join();
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * burst);
    state.counters["reads"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
    state.counters["hits"] = static_cast<double>(hits);
}
// Wall time is used so that time the writer spends blocked counts too, and so that the reads rate
// is per real second.
BENCHMARK(BM_LabelBurstWithConcurrentReader)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The start-up integrity check over a full profile: 50 sites, each with a
// snapshot of a /20's worth of devices.
void BM_QuickCheckFiftySites(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kestrovan.db"));
    {
        // The inner scope destroys the store before the timed loop, so the check opens the file
        // with no SiteStore still on it.
        SiteStore store(path);
        const auto devices = make_devices(DEVICES);
        // The same devices are saved under each site, which makes 50 * 4094 = 204,700 stored
        // entries.
        for (int i = 0; i < 50; ++i) {
            const Site site = store.create(QStringLiteral("Site %1").arg(i), QStringLiteral("10.0.0.0/20"));
            store.save_snapshot(site.id, QStringLiteral("10.0.0.0/20"), devices);
        }
    }
    for (auto _ : state) {
        auto finding = quick_check_db(path);
        // An empty finding means the file passed; any other result marks the run as an error
        // instead of reporting its timing.
        if (finding) state.SkipWithError("the fresh profile reads as damaged");
        benchmark::DoNotOptimize(finding);
    }
    state.counters["file_MiB"] = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_QuickCheckFiftySites)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
