// Crash-path and spool costs: building, scrubbing and serialising a crash
// report of 100 and 10 000 frames (bound: 150 ms, a tenth of the crash grace),
// and one add_event on the GUI thread (bound: the median under 16.7 ms).
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/store.h"

namespace {

using namespace kestrovan::telemetry;

Traceback make_frames(int n) {
    Traceback tb;
    tb.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        tb.push_back({QStringLiteral("C:\\Users\\tech\\src\\kestrovan\\scan\\enrichment\\f%1.cpp").arg(i % 97), i,
                      QStringLiteral("resolve_hostname_10.0.%1.%2").arg(i / 256 % 256).arg(i % 256)});
    return tb;
}

void BM_CrashPayload(benchmark::State& state) {
    const Traceback tb = make_frames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const QByteArray body = to_json_bytes(build_crash_payload(QStringLiteral("std::runtime_error"), tb));
        benchmark::DoNotOptimize(body.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CrashPayload)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AddEvent(benchmark::State& state) {
    QTemporaryDir dir;
    TelemetryStore store(dir.filePath(QStringLiteral("telemetry.db")));
    for (int i = 0; i < EVENT_CAP; ++i) store.add_event(EVENT_APP_LAUNCHED);  // a full spool trims on every insert
    for (auto _ : state) store.add_event(EVENT_SCAN_COMPLETED, QStringLiteral("26-50"));
}
BENCHMARK(BM_AddEvent)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
