// The discovery tiers over a lab /24 (50 live hosts, 10 of them ICMP-silent,
// plus the gateway) side by side with arp-scan, nmap -sn -n and fping -a -g on
// the same lab, each from a cold neighbour table: wall time and hosts found.
// Ends with the two ratios the per-IP ARP tier is held to: against its own ping
// stage alone at 1000 ms, and against nmap at 200 ms. Runs as root in a private
// network namespace; peers from scripts/install-bench-deps.sh.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include "kestrovan/scan/arp/resolver_linux.h"
#include "kestrovan/scan/core/fallback_tiers.h"
#include "kestrovan/scan/core/ping.h"
#include "kestrovan/scan/core/sendarp_tier.h"
#include "kestrovan/scan/loop.h"
#include "kestrovan/scan/subnet.h"
#include "support/lab.h"

using namespace kestrovan::scan;
using kestrovan::test::Lab;
using Clock = std::chrono::steady_clock;

namespace {

// Builds the lab on the first call and keeps it in a function-local static, so each tier and peer
// tool sweeps the same hosts. The first caller pays for the set-up before its clock starts.
Lab* the_lab() {
    static std::unique_ptr<Lab> lab = [] {
        kestrovan::test::LabSpec spec;
        spec.prefix_len = 24;
        // Host indexes run from 10 in steps of 4 up to 10 + 49 * 4 = 206, which fits a /24. Every
        // fifth host (i = 0, 5, ... 45) drops ICMP, which makes the 10 silent ones.
        for (int i = 0; i < 50; ++i)
            spec.hosts.push_back({.name = "h" + std::to_string(i), .host_index = 10 + i * 4, .drop_icmp = i % 5 == 0});
        return Lab::create(spec);
    }();
    return lab.get();
}

// One measured sweep. The hosts are a set, so an address reported twice counts once, and two runs
// can be compared for finding the same hosts.
struct Run {
    std::string name;
    double seconds = 0;
    std::set<std::string> hosts;
    int wrong_macs = -1;  // -1: the tool reports no MACs
};
// Results keyed by run name. print_summary looks its ratios up by these exact strings, so a name
// changed in a benchmark has to change there too.
std::map<std::string, Run>& runs() {
    static std::map<std::string, Run> r;
    return r;
}
// Run names in the order first recorded, since the map above would list them alphabetically.
std::vector<std::string>& order() {
    static std::vector<std::string> o;
    return o;
}

// Empties the neighbour table, so MAC addresses learnt by the previous case cannot shorten the
// next one.
void cold(Lab& lab) { lab.exec("", "ip neigh flush dev " + lab.scanner_if() + " >/dev/null 2>&1"); }

void record(benchmark::State& state, Run run) {
    state.counters["wall_s"] = run.seconds;
    state.counters["hosts"] = static_cast<double>(run.hosts.size());
    if (run.wrong_macs >= 0) state.counters["wrong_macs"] = run.wrong_macs;
    // Has to come before the assignment below, which creates the key. A name recorded again
    // replaces its result but keeps its one row in the summary.
    if (!runs().count(run.name)) order().push_back(run.name);
    runs()[run.name] = std::move(run);
}

// Counts the entries whose MAC differs from the lab's own record. A known host listed without a
// MAC counts as wrong too, because an empty optional never equals a filled one.
int wrong_macs(Lab& lab, const std::vector<Discovered>& list) {
    std::map<std::string, std::string> truth;
    for (const auto& h : lab.host_names()) truth[lab.ip(h)] = lab.mac(h);
    if (auto gw = lab.gateway_ip()) truth[*gw] = lab.mac("gw");
    int wrong = 0;
    for (const auto& d : list) {
        auto it = truth.find(d.ip.toStdString());
        // An address outside the lab's list adds 1 only if it carries a MAC.
        if (it == truth.end()) wrong += d.mac.has_value();  // the scanner itself has none
        else wrong += d.mac != std::optional<QString>(QString::fromStdString(it->second));
    }
    return wrong;
}

// Times one tier from a cold table. `discover` takes the subnet as text and returns a task; the
// clock covers creating that task and running it to its end, while the flush before and the MAC
// check after stay outside.
template <typename F>
Run tier_run(const std::string& name, F discover) {
    Lab& lab = *the_lab();
    cold(lab);
    Run run{name};
    const auto t0 = Clock::now();
    auto list = run_task<std::vector<Discovered>>([&]() -> Task<std::vector<Discovered>> {
        auto task = discover(QString::fromStdString(lab.subnet()));
        std::vector<Discovered> out = co_await std::move(task);
        co_return out;
    });
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (const auto& d : list) run.hosts.insert(d.ip.toStdString());
    run.wrong_macs = wrong_macs(lab, list);
    return run;
}

IsCancelled never() {
    return [] { return false; };
}

// The argument is in milliseconds and the tier takes seconds, so 200 becomes 0.2. Only the last
// iteration's run is recorded, which is the sole one under Iterations(1).
void BM_SendArpTier(benchmark::State& state) {
    const double timeout = state.range(0) / 1000.0;
    Run run;
    for (auto _ : state)
        run = tier_run("sendarp " + std::to_string(state.range(0)) + " ms",
                       [&](QString cidr) { return discover_via_sendarp(cidr, never(), timeout); });
    record(state, std::move(run));
}

// The same tier with the resolver's wait for an unanswered ARP request cut from
// the kernel's 1000 ms: how much of the 200 ms case that wait decides.
void BM_SendArpTierShortArpWait(benchmark::State& state) {
    const double timeout = state.range(0) / 1000.0;
    arp::LinuxArpOptions options;
    options.answer_wait = std::chrono::milliseconds(state.range(1));
    DiscoverySeams seams;
    // The factory holds its own copy of the options, so it does not depend on this function's
    // local when the tier calls it.
    seams.arp_resolver = [options] { return arp::make_linux_resolver(options); };
    Run run;
    for (auto _ : state)
        run = tier_run("sendarp " + std::to_string(state.range(0)) + " ms, ARP wait " + std::to_string(state.range(1)),
                       [&](QString cidr) { return discover_via_sendarp(cidr, never(), timeout, {}, seams); });
    record(state, std::move(run));
}

// The per-IP ARP tier's ping stage alone: the same 50-permit OS pings, no ARP.
void BM_PingStageAlone(benchmark::State& state) {
    const double timeout = state.range(0) / 1000.0;
    Run run;
    for (auto _ : state)
        run = tier_run("ping stage alone " + std::to_string(state.range(0)) + " ms", [&](QString cidr) {
            // The subnet and timeout go in as parameters, not captures: a coroutine copies its
            // parameters into its frame, while captures would die with this temporary lambda when
            // the return statement ends, before the task has run.
            return [](QString cidr, double timeout) -> Task<std::vector<Discovered>> {
                AsyncSemaphore sem(co_await asio::this_coro::executor, TCP_PING_CONCURRENCY);
                QStringList hosts = hosts_in_subnet(cidr);
                IsCancelled no = never();
                // The semaphore, host list and cancel check are locals of this frame and the pings
                // are awaited below, so they outlive each ping that uses them.
                std::vector<Task<PingOutcome>> pings;
                for (const auto& ip : hosts) pings.push_back(_subprocess_ping(ip, sem, no, timeout));
                auto outcomes = co_await gather_values(std::move(pings));
                std::vector<Discovered> alive;
                // Outcome i is paired with host i, which relies on gather_values returning results
                // in the order of the tasks.
                for (std::size_t i = 0; i < outcomes.size(); ++i)
                    if (outcomes[i].alive) alive.push_back({hosts[static_cast<qsizetype>(i)], {}, {}, {}});
                co_return alive;
            }(cidr, timeout);
        });
    // tier_run has compared MACs this stage never fills in, so each lab host found would count as
    // wrong. Resetting to -1 leaves the counter out and prints a dash.
    run.wrong_macs = -1;
    record(state, std::move(run));
}

void BM_TcpTier(benchmark::State& state) {
    Run run;
    for (auto _ : state)
        run = tier_run("tcp 1000 ms", [](QString cidr) { return discover_via_tcp(hosts_in_subnet(cidr), never(), 1.0); });
    record(state, std::move(run));
}

void BM_ArpTier(benchmark::State& state) {
    Run run;
    for (auto _ : state) run = tier_run("arp (raw sweep) 1000 ms", [](QString cidr) { return discover_via_arp(cidr, never(), 1.0); });
    record(state, std::move(run));
}

// A peer program run in the scanner's namespace; `pattern` captures one host
// address per matching output line.
Run peer_run(const std::string& name, const std::string& command, const char* pattern) {
    // The time includes starting the program, but not parsing its output. Output without a match
    // gives an empty host set, which still gets its row.
    Lab& lab = *the_lab();
    cold(lab);
    Run run{name};
    std::string out;
    const auto t0 = Clock::now();
    lab.exec("", command + " 2>/dev/null", &out);
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Multiline mode lets ^ and $ match at every line; without it only the start and end of the
    // whole output would count.
    QRegularExpression re(QString::fromLatin1(pattern), QRegularExpression::MultilineOption);
    auto it = re.globalMatch(QString::fromStdString(out));
    while (it.hasNext()) run.hosts.insert(it.next().captured(1).toStdString());
    return run;
}

// The pattern needs an address at the start of the line, which passes over header and footer text.
// The MACs printed beside it are not read, so that column shows a dash.
void BM_ArpScan(benchmark::State& state) {
    Lab& lab = *the_lab();
    Run run;
    for (auto _ : state)
        run = peer_run("arp-scan", "/usr/sbin/arp-scan -q -I " + lab.scanner_if() + " " + lab.subnet(),
                       R"(^(\d+\.\d+\.\d+\.\d+)\s)");
    record(state, std::move(run));
}

// With -n nmap resolves no names, so the word captured after "for" is the address; with names it
// would be the host name.
void BM_NmapSn(benchmark::State& state) {
    Lab& lab = *the_lab();
    Run run;
    for (auto _ : state)
        run = peer_run("nmap -sn -n", "/usr/bin/nmap -sn -n " + lab.subnet(), R"(^Nmap scan report for (\S+))");
    record(state, std::move(run));
}

void BM_Fping(benchmark::State& state) {
    Lab& lab = *the_lab();
    Run run;
    for (auto _ : state)
        run = peer_run("fping -a -g", "/usr/bin/fping -a -g " + lab.subnet(), R"(^(\d+\.\d+\.\d+\.\d+)\s*$)");
    record(state, std::move(run));
}

void print_summary() {
    std::printf("\n%-30s %10s %8s %11s\n", "discovery", "wall s", "hosts", "wrong MACs");
    for (const auto& name : order()) {
        const Run& r = runs()[name];
        std::printf("%-30s %10.2f %8zu %11s\n", name.c_str(), r.seconds, r.hosts.size(),
                    r.wrong_macs < 0 ? "-" : std::to_string(r.wrong_macs).c_str());
    }
    // Prints nothing if either run is absent, as when a benchmark filter left it out, or if the
    // divisor is zero. For example, 1.03 s against 1.00 s prints 1.030.
    auto ratio = [](const char* a, const char* b) {
        if (!runs().count(a) || !runs().count(b) || runs()[b].seconds <= 0) return;
        const Run& x = runs()[a];
        const Run& y = runs()[b];
        std::printf("%s / %s = %.3f  (hosts %zu vs %zu, same set: %s)\n", a, b, x.seconds / y.seconds, x.hosts.size(),
                    y.hosts.size(), x.hosts == y.hosts ? "yes" : "no");
    };
    std::printf("\n");
    ratio("sendarp 1000 ms", "ping stage alone 1000 ms");  // target: at most 1.05
    ratio("sendarp 200 ms", "nmap -sn -n");                  // target: below 1, same hosts
    ratio("sendarp 200 ms, ARP wait 400", "nmap -sn -n");
}

}  // namespace

// A single iteration is one full sweep. Real time is reported because a sweep mostly waits for
// answers, which CPU time would not show.
BENCHMARK(BM_SendArpTier)->ArgName("timeout_ms")->Arg(1000)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// The pair gives range(0) = 200 and range(1) = 400, hence the name "sendarp 200 ms, ARP wait 400"
// used in the last ratio.
BENCHMARK(BM_SendArpTierShortArpWait)
    ->ArgNames({"timeout_ms", "arp_wait_ms"})
    ->Args({200, 400})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_PingStageAlone)->ArgName("timeout_ms")->Arg(1000)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TcpTier)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ArpTier)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ArpScan)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_NmapSn)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Fping)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The preparation comes first, and if it returns false the program ends with status 0 and no
// benchmark runs. The summary comes last because the benchmarks fill the tables it reads.
int main(int argc, char** argv) {
    if (!kestrovan::test::prepare_lab_benchmark("discovery_bench")) return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    return 0;
}
