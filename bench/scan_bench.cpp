// One whole scan of a lab /24 through run_scan with the real per-IP ARP tier and
// the real enrichment. Reports the time to the first streamed row, to the end of
// discovery (the first enrichment call) and to the end of the scan, against the
// floor ceil(dead / 50) x time-out that the dead addresses' pings cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "kestrovan/scan/core/pipeline.h"
#include "kestrovan/scan/core/pipeline_defaults.h"
#include "support/lab.h"

using namespace kestrovan;
using namespace kestrovan::scan;
using kestrovan::test::Lab;
using kestrovan::test::LabSpec;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<Lab> g_lab;
constexpr int LIVE_HOSTS = 50;

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

void BM_ScanLabSubnet(benchmark::State& state) {
    const double timeout = static_cast<double>(state.range(0)) / 1000.0;
    const QString subnet = QString::fromStdString(g_lab->subnet());
    double first_row = 0, discovery = 0, total = 0;
    int streamed = 0, enriched = 0, hosts = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::optional<Clock::time_point> first_discovered, enrichment_began;
        streamed = 0;
        ScanOptions o;
        o.mode = QStringLiteral("sendarp");
        o.ping_timeout = timeout;
        o.on_discovered = [&](const DeviceEntry&) {
            if (!first_discovered) first_discovered = Clock::now();
            ++streamed;
        };
        o.enrich = [&](QString ip, std::optional<QString> mac, std::optional<int> ttl,
                       std::optional<double> latency) -> Task<DeviceEntry> {
            if (!enrichment_began) enrichment_began = Clock::now();
            co_return co_await defaults::enrich(std::move(ip), std::move(mac), ttl, latency, true);
        };
        auto result = run_task<ScanResult>([&]() -> Task<ScanResult> { return run_scan(subnet, o); });
        const auto end = Clock::now();
        total = seconds(start, end);
        first_row = first_discovered ? seconds(start, *first_discovered) : total;
        discovery = enrichment_began ? seconds(start, *enrichment_began) : total;
        enriched = static_cast<int>(result.devices.size());
        hosts = result.hosts_scanned;
        state.SetIterationTime(total);
    }
    const int dead = hosts - streamed;
    const double floor = std::ceil(static_cast<double>(dead) / TCP_PING_CONCURRENCY) * timeout;
    state.counters["streamed"] = streamed;
    state.counters["enriched"] = enriched;
    state.counters["first_discovered_s"] = first_row;
    state.counters["discovery_end_s"] = discovery;
    state.counters["total_s"] = total;
    state.counters["floor_s"] = floor;
    state.counters["discovery_over_floor"] = floor > 0 ? discovery / floor : 0;
}
BENCHMARK(BM_ScanLabSubnet)->Arg(1000)->Arg(300)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (!kestrovan::test::prepare_lab_benchmark("scan_bench")) return 0;
    // 50 live hosts on a /24, 10 of them dropping ICMP; no gateway, so nothing
    // the enrichment sends can be routed off the lab subnet.
    LabSpec spec;
    spec.with_gateway = false;
    for (int i = 0; i < LIVE_HOSTS; ++i) spec.hosts.push_back({.name = "h" + std::to_string(i), .drop_icmp = i % 5 == 0});
    g_lab = Lab::create(spec);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_lab.reset();
    return 0;
}
