// The per-IP resolver over a lab /24 (50 live hosts, 10 of them ICMP-silent)
// with 20 resolves at a time: time per live and per dead address, cold (no
// ping first) and in the discovery tier's order (ping, then ARP), with the
// kernel or arping resolving unknown addresses. Runs as root in a private
// network namespace.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include <benchmark/benchmark.h>

#include "kestrovan/scan/arp/resolver_linux.h"
#include "kestrovan/scan/core/ping.h"
#include "kestrovan/scan/loop.h"
#include "kestrovan/scan/subnet.h"
#include "support/lab.h"

using namespace kestrovan::scan;
using namespace kestrovan::scan::arp;
using kestrovan::test::Lab;

namespace {

// The lab is built on the first call and kept in a function-local static, so the four argument
// sets share one lab and the raw pointer stays owned here until the process exits.
Lab* the_lab() {
    static std::unique_ptr<Lab> lab = [] {
        kestrovan::test::LabSpec spec;
        spec.prefix_len = 24;
        // Host indices run from 10 (i = 0) in steps of 4 to 206 (i = 49), which fits a /24 and
        // leaves dead addresses between the live ones. h0 to h9 drop ICMP, so a ping gets no
        // answer from them although they are live.
        for (int i = 0; i < 50; ++i)
            spec.hosts.push_back({.name = "h" + std::to_string(i), .host_index = 10 + i * 4, .drop_icmp = i < 10});
        return Lab::create(spec);
    }();
    return lab.get();
}

struct Timing {
    double total_s = 0, live_ms = 0, dead_ms = 0, dead_max_ms = 0;
    int found = 0, live = 0, dead = 0, wrong = 0;
};

// Resolves the targets once and checks each answer against the MACs the lab reports. The
// per-address times cover only the resolve call, while total_s also includes pings and waits for a
// permit.
Timing sweep(Lab& lab, const LinuxArpOptions& options, bool ping_first) {
    // Neighbour entries left by an earlier sweep could answer at once, so they are dropped before
    // each one.
    lab.exec("", "ip neigh flush dev " + lab.scanner_if());
    std::map<QString, QString> truth;
    for (const auto& h : lab.host_names())
        if (h.rfind("h", 0) == 0) truth[QString::fromStdString(lab.ip(h))] = QString::fromStdString(lab.mac(h));
    QStringList targets;
    // The scanner's own address and the gateway are left out. They are not in truth, so a MAC
    // found for them would count as wrong.
    for (const auto& ip : hosts_in_subnet(QString::fromStdString(lab.subnet())))
        if (ip.toStdString() != lab.scanner_ip() && ip.toStdString() != lab.gateway_ip().value_or("")) targets << ip;
    auto resolver = make_linux_resolver(options);
    Timing t;
    std::vector<double> live_times, dead_times;
    const auto t0 = std::chrono::steady_clock::now();
    run_task<void>([&]() -> Task<void> {
        auto ex = co_await asio::this_coro::executor;
        AsyncSemaphore ping_sem(ex, 50), arp_sem(ex, 20);
        std::vector<Task<void>> tasks;
        for (const auto& ip : targets) {
            // The lambda captures nothing and takes its state as parameters because the closure is
            // a temporary that is gone before the coroutine finishes. Parameters are kept in the
            // coroutine frame: ip as a copy, the rest as references to locals that outlive the
            // gather below.
            tasks.push_back([](QString ip, bool ping_first, AsyncSemaphore& ps, AsyncSemaphore& as, ArpResolver& r,
                               std::map<QString, QString>& truth, Timing& t, std::vector<double>& lt,
                               std::vector<double>& dt) -> Task<void> {
                bool alive = false;
                if (ping_first) {
                    IsCancelled never = [] { return false; };
                    alive = (co_await _subprocess_ping(ip, ps, never, 1.0)).alive;
                }
                // The clock starts once the permit is held, so queuing behind the other resolves
                // does not inflate the per-address time.
                auto permit = co_await as.acquire();
                const auto s0 = std::chrono::steady_clock::now();
                // The second argument is 2 only after an answered ping. A cold run passes 1 for
                // every address, and so does a ping-first run for a live host that drops ICMP.
                const auto mac = co_await r.resolve(ip, alive ? 2 : 1);
                const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count();
                permit.release();
                const auto it = truth.find(ip);
                // For a live address a missing MAC counts as wrong just like a different one, so
                // found plus those misses equals live. For a dead address any MAC is wrong.
                if (it != truth.end()) {
                    lt.push_back(ms);
                    if (mac == it->second) ++t.found;
                    else ++t.wrong;
                } else {
                    dt.push_back(ms);
                    if (mac) ++t.wrong;
                }
            }(ip, ping_first, ping_sem, arp_sem, *resolver, truth, t, live_times, dead_times));
        }
        co_await gather(std::move(tasks));
    });
    t.total_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Each value adds its share of the mean: 10 and 30 ms give 5 + 15 = 20. With no samples the
    // loop never divides and the mean stays 0.
    for (double v : live_times) t.live_ms += v / live_times.size();
    for (double v : dead_times) {
        t.dead_ms += v / dead_times.size();
        t.dead_max_ms = std::max(t.dead_max_ms, v);
    }
    t.live = static_cast<int>(live_times.size());
    t.dead = static_cast<int>(dead_times.size());
    return t;
}

void report(benchmark::State& state, const Timing& t) {
    state.counters["sweep_s"] = t.total_s;
    state.counters["live_ms"] = t.live_ms;
    state.counters["dead_ms"] = t.dead_ms;
    state.counters["dead_max_ms"] = t.dead_max_ms;
    state.counters["found"] = t.found;
    state.counters["live"] = t.live;
    state.counters["wrong"] = t.wrong;
}

void BM_ResolveLab24(benchmark::State& state) {
    const bool ping_first = state.range(0) != 0;
    LinuxArpOptions o;
    o.trigger_with_arping = state.range(1) != 0;
    // Fetched before the timed loop, so building the lab is not part of the first measurement.
    Lab* lab = the_lab();
    Timing t;
    for (auto _ : state) t = sweep(*lab, o, ping_first);
    report(state, t);
}

}  // namespace

// Args: {ping first, unknown addresses through arping}.
BENCHMARK(BM_ResolveLab24)
    ->ArgNames({"ping_first", "arping"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    // When the preparation reports false, the program exits with status 0 and runs no benchmark.
    if (!kestrovan::test::prepare_lab_benchmark("arp_resolver_bench")) return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
