// Crash hook cost: from the hook's entry to a queued report of a 50-frame
// stack (capture, symbolisation, scrubbing, serialising, queuing), with the
// symbol tables warm. Bound: 300 ms, a fifth of the crash grace.
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "kestrovan/storage/settings_store.h"
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/crash.h"
#include "kestrovan/telemetry/transport.h"

namespace {

using namespace kestrovan;
using namespace kestrovan::telemetry;

// Each level must remain a real stack frame: noinline stops the levels from merging, and using the
// result after the recursive call prevents a tail call. A depth of 3 calls itself with 2, then 1,
// and the last level offers the crash, giving three frames of this function.
[[gnu::noinline]] std::shared_ptr<SendDone> at_depth(int depth, const ReportFn& report) {
    if (depth > 1) {
        auto done = at_depth(depth - 1, report);
        benchmark::DoNotOptimize(done);
        return done;
    }
    return offer_crash(report, QStringLiteral("std::runtime_error"));
}

void BM_CrashHookToQueuedReport(benchmark::State& state) {
    QTemporaryDir dir;
    auto settings = std::make_shared<storage::SettingsStore>(dir.filePath(QStringLiteral("kestrovan.db")));
    // Stored before Consent is constructed from the same settings.
    settings->set(KEY_DISCLOSED, QStringLiteral("1"));
    auto consent = std::make_shared<Consent>(settings);
    // The stub answers 200 without touching the network, and with no worker started the queue is
    // emptied by the drain_sync call in the loop.
    Transport transport({.http = [](const QString&, const QString&, const std::optional<QByteArray>&) { return 200; },
                         .start_worker = false});
    const Endpoints endpoints{QStringLiteral("https://127.0.0.1:9/latest.json"), QStringLiteral("https://127.0.0.1:9/crash"),
                              QStringLiteral("https://127.0.0.1:9/event")};
    std::size_t frames = 0;
    // Stands in the hook's place for the reporter and keeps the size of the last traceback, which
    // is shown as a counter to confirm the depth captured.
    const ReportFn report = [&](const QString& type, std::exception_ptr, const Traceback& tb) {
        frames = tb.size();
        auto done = std::make_shared<SendDone>();
        record_crash(consent, transport, type, tb, endpoints, crash_lock_deadline(), done);
        return done;
    };
    warm_tables();
    const int depth = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(at_depth(depth, report));
        // Draining happens with the timer paused, so delivery is not measured and each iteration
        // starts without the previous report queued.
        state.PauseTiming();
        transport.drain_sync();
        state.ResumeTiming();
    }
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_CrashHookToQueuedReport)->Arg(50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
