// Pings every address of a lab /24 through _subprocess_ping with 50 permits and
// compares the wall time with the floor ceil(dead / 50) x time-out: the dead
// addresses each hold a permit for a whole time-out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "kestrovan/scan/core/ping.h"
#include "support/lab.h"

using namespace kestrovan::scan;
using kestrovan::test::Lab;
using kestrovan::test::LabSpec;

namespace {

std::unique_ptr<Lab> g_lab;

// Each iteration pings all 254 addresses. The counters set after the loop describe the last
// iteration only, since alive and wall are overwritten each time.
void BM_PingLabSubnet(benchmark::State& state) {
    const double timeout = static_cast<double>(state.range(0)) / 1000.0;
    std::vector<QString> targets;
    const std::string net = g_lab->subnet().substr(0, g_lab->subnet().rfind('.') + 1);
    for (int i = 1; i <= 254; ++i) targets.push_back(QString::fromStdString(net + std::to_string(i)));

    std::size_t alive = 0;
    double wall = 0;
    for (auto _ : state) {
        alive = 0;
        const auto start = std::chrono::steady_clock::now();
        run_task<void>([&]() -> Task<void> {
            // The semaphore lives in this coroutine's frame and is shared by all the pings, so
            // they must be gathered before the frame ends.
            AsyncSemaphore sem(co_await asio::this_coro::executor, 50);
            std::vector<Task<PingOutcome>> pings;
            for (const auto& ip : targets) pings.push_back(_subprocess_ping(ip, sem, [] { return false; }, timeout));
            for (const auto& o : co_await gather_values(std::move(pings))) alive += o.alive;
        });
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
    }
    const std::size_t dead = targets.size() - alive;
    // With 213 dead addresses, ceil(213 / 50) is 5 rounds: 5 s at a 1000 ms time-out, 1.5 s at 300
    // ms.
    const double floor = std::ceil(static_cast<double>(dead) / 50.0) * timeout;
    state.counters["alive"] = static_cast<double>(alive);
    state.counters["dead"] = static_cast<double>(dead);
    state.counters["floor_s"] = floor;
    state.counters["wall_s"] = wall;
    state.counters["wall_over_floor"] = floor > 0 ? wall / floor : 0;
}
BENCHMARK(BM_PingLabSubnet)->Arg(1000)->Arg(300)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (!kestrovan::test::prepare_lab_benchmark("ping_bench")) return 0;
    // 50 live hosts, 10 of them dropping ICMP, on a /24 with a gateway.
    LabSpec spec;
    for (int i = 0; i < 50; ++i) spec.hosts.push_back({.name = "h" + std::to_string(i), .drop_icmp = i % 5 == 0});
    // The benchmark dereferences g_lab unchecked, so the lab must exist before the benchmarks run.
    g_lab = Lab::create(spec);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_lab.reset();
    return 0;
}
