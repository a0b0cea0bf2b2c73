// The per-IP ARP tier over the /20 lab (4094 addresses, about 60 live hosts,
// every fourth ICMP-silent) at 100 ms (the shortest time-out the settings
// allow), 200 ms and 1000 ms per device, from a cold neighbour table: wall time
// against the floor of the ping stage (ceil(4094 / 50) rounds of one
// time-out), hosts found with the right MAC and the most neighbour entries the
// scan held; at 100 ms and 200 ms once more without the neighbour-table
// pacing, for its cost. Runs as root in a private network namespace.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kestrovan/scan/arp/resolver_linux.h"
#include "kestrovan/scan/core/fallback_tiers.h"
#include "kestrovan/scan/core/sendarp_tier.h"
#include "kestrovan/scan/core/types.h"
#include "kestrovan/scan/loop.h"
#include "kestrovan/scan/subnet.h"
#include "support/lab.h"
#include "support/wide_lab.h"

using namespace kestrovan::scan;
using kestrovan::test::Lab;
using Clock = std::chrono::steady_clock;

namespace {

Lab* the_lab() {
    static std::unique_ptr<Lab> lab = Lab::create(kestrovan::test::wide_lab_spec());
    return lab.get();
}

struct Run {
    std::string name;
    int timeout_ms = 0;
    double seconds = 0;
    double floor_s = 0;
    std::size_t live = 0;
    std::size_t found_right = 0;
    std::size_t peak_total = 0;
    std::size_t peak_held = 0;
};
std::vector<Run>& runs() {
    static std::vector<Run> r;
    return r;
}

// `paced` false: the same tier with a neighbour budget no table limits, to
// show what the pacing costs (a stock kernel could overflow at 100 ms).
void wide_run(benchmark::State& state, bool paced) {
    Lab& lab = *the_lab();
    std::map<std::string, std::string> truth;
    for (const auto& h : lab.host_names()) truth[lab.ip(h)] = lab.mac(h);
    if (auto gw = lab.gateway_ip()) truth[*gw] = lab.mac("gw");
    const int timeout_ms = static_cast<int>(state.range(0));
    const QString cidr = QString::fromStdString(lab.subnet());
    Run run;
    for (auto _ : state) {
        lab.exec("", "ip neigh flush dev " + lab.scanner_if() + " >/dev/null 2>&1");
        kestrovan::test::NeighbourSampler sampler;
        const auto t0 = Clock::now();
        DiscoverySeams seams;
        if (!paced) {
            arp::LinuxArpOptions options;
            options.answer_wait = std::chrono::milliseconds(std::min(timeout_ms, 1000));
            options.probe_budget = arp::ProbeBudget{1u << 20, std::chrono::milliseconds(3250)};
            seams.arp_resolver = [options] { return arp::make_linux_resolver(options); };
        }
        auto list = run_task<std::vector<Discovered>>([&]() -> Task<std::vector<Discovered>> {
            co_return co_await discover_via_sendarp(cidr, [] { return false; }, timeout_ms / 1000.0, {}, seams);
        });
        run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        sampler.stop();
        run.peak_total = sampler.peak_total();
        run.peak_held = sampler.peak_held();
        run.found_right = 0;
        for (const auto& d : list) {
            auto it = truth.find(d.ip.toStdString());
            if (it != truth.end() && d.mac == std::optional<QString>(QString::fromStdString(it->second))) ++run.found_right;
        }
    }
    const auto addresses = static_cast<double>(hosts_in_subnet(cidr).size());
    run.name = paced ? "paced" : "unpaced";
    run.timeout_ms = timeout_ms;
    run.live = truth.size();
    run.floor_s = std::ceil(addresses / TCP_PING_CONCURRENCY) * timeout_ms / 1000.0;
    state.counters["wall_s"] = run.seconds;
    state.counters["ratio"] = run.seconds / run.floor_s;
    state.counters["found"] = static_cast<double>(run.found_right);
    state.counters["live"] = static_cast<double>(run.live);
    state.counters["neigh_peak"] = static_cast<double>(run.peak_total);
    runs().push_back(run);
}

void BM_WideSendArpTier(benchmark::State& state) { wide_run(state, true); }
void BM_WideSendArpTierUnpaced(benchmark::State& state) { wide_run(state, false); }

}  // namespace

BENCHMARK(BM_WideSendArpTier)->ArgName("timeout_ms")->Arg(100)->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WideSendArpTierUnpaced)->ArgName("timeout_ms")->Arg(100)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    if (!kestrovan::test::prepare_lab_benchmark("wide_subnet_bench")) return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-8s %-10s %8s %8s %7s %12s %16s\n", "", "timeout", "wall s", "floor s", "ratio", "found/live",
                "neigh peak/held");
    for (const Run& r : runs())
        std::printf("%-8s %7d ms %8.2f %8.2f %7.3f %6zu/%-5zu %9zu/%-6zu\n", r.name.c_str(), r.timeout_ms, r.seconds,
                    r.floor_s, r.seconds / r.floor_s, r.found_right, r.live, r.peak_total, r.peak_held);
    return 0;
}
