// Enrichment of lab hosts: wall time of N hosts (20 in flight, as in a scan)
// against the model (names 1 to 2.5 s per host, ports 0.5 s, overlapped), and
// name coverage per source against nmblookup -A, avahi-resolve -a and dig -x on
// the same lab. Runs as root in a private network namespace; the peers come
// from scripts/install-bench-deps.sh.
#include <sched.h>
#include <sys/mount.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <benchmark/benchmark.h>

#include "kestrovan/scan/enrichment/mdns.h"
#include "kestrovan/scan/enrichment/names.h"
#include "kestrovan/scan/enrichment/netbios.h"
#include "kestrovan/scan/enrichment/pipeline.h"
#include "support/lab.h"

using namespace kestrovan;
using namespace kestrovan::scan;
using kestrovan::test::Lab;
using kestrovan::test::LabSpec;

namespace {

constexpr int HOSTS = 250;
std::unique_ptr<Lab> g_lab;

struct Expected {
    QString mdns, netbios, rdns;
};
std::map<QString, Expected> g_expected;  // by address
std::vector<std::pair<QString, QString>> g_hosts;  // (ip, mac) in lab order

QString q(const std::string& s) { return QString::fromStdString(s); }

// Peers by host number: every tenth host announces mDNS, the next runs nmbd,
// the next has a PTR record, the next a web port; every twentieth from 4 on
// has all three names. The rest answer ARP and ping only.
void start_peers(Lab& lab, std::vector<std::pair<std::string, std::string>>& records) {
    for (int i = 0; i < HOSTS; ++i) {
        const std::string h = "h" + std::to_string(i);
        const QString ip = q(lab.ip(h));
        Expected& e = g_expected[ip];
        const bool all = i % 20 == 4;
        if (i % 10 == 0 || all) {
            lab.start_avahi(h, "kv-" + h);
            e.mdns = q("kv-" + h + ".local");
        }
        if (i % 10 == 1 || all) {
            lab.start_nmbd(h, "KV" + std::to_string(i), "KVGROUP");
            e.netbios = q("KV" + std::to_string(i));
        }
        if (i % 10 == 2 || all) {
            records.emplace_back(h + ".lab", lab.ip(h));
            e.rdns = q(h + ".lab");
        }
        if (i % 10 == 3) lab.start_tcp_listener(h, 80);
    }
}

void ratio(benchmark::State& state, const char* name, double v) { state.counters[name] = benchmark::Counter(v); }

void BM_EnrichLabHosts(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    int wrong = 0, named[3] = {0, 0, 0}, blank = 0;
    double wall = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto entries = run_task<std::vector<DeviceEntry>>([&]() -> Task<std::vector<DeviceEntry>> {
            auto sem = std::make_shared<AsyncSemaphore>(co_await asio::this_coro::executor, 20);
            std::vector<Task<DeviceEntry>> all;
            for (int i = 0; i < n; ++i)
                all.push_back([](std::shared_ptr<AsyncSemaphore> s, QString ip, QString mac) -> Task<DeviceEntry> {
                    auto permit = co_await s->acquire();
                    co_return co_await enrich_host(ip, mac, QStringLiteral("online"), 64, 0.3);
                }(sem, g_hosts[i].first, g_hosts[i].second));
            co_return co_await gather_values(std::move(all));
        });
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(wall);
        for (const auto& e : entries) {
            const Expected& x = g_expected[e.ip];
            const QString want = !x.mdns.isEmpty() ? x.mdns : !x.netbios.isEmpty() ? x.netbios : x.rdns;
            if (e.hostname != want) ++wrong;
            if (!e.name_source) ++blank;
            else if (e.name_source == NAME_SOURCE_MDNS) ++named[0];
            else if (e.name_source == NAME_SOURCE_NETBIOS) ++named[1];
            else ++named[2];
        }
    }
    const double batches = std::ceil(n / 20.0);
    ratio(state, "hosts", n);
    ratio(state, "wall_s", wall);
    ratio(state, "model_min_s", batches * 1.0);
    ratio(state, "model_max_s", batches * 2.5);
    ratio(state, "by_mdns", named[0]);
    ratio(state, "by_netbios", named[1]);
    ratio(state, "by_rdns", named[2]);
    ratio(state, "no_name", blank);
    ratio(state, "wrong", wrong);
}

// Our three sources one by one over every host, 20 at a time.
int our_coverage(const std::function<Task<QString>(QString)>& source, const QString Expected::*field) {
    const auto names = run_task<std::vector<QString>>([&]() -> Task<std::vector<QString>> {
        auto sem = std::make_shared<AsyncSemaphore>(co_await asio::this_coro::executor, 20);
        std::vector<Task<QString>> all;
        for (const auto& [ip, mac] : g_hosts)
            all.push_back([](std::shared_ptr<AsyncSemaphore> s, std::function<Task<QString>(QString)> f,
                             QString ip) -> Task<QString> {
                auto permit = co_await s->acquire();
                co_return co_await f(ip);
            }(sem, source, ip));
        co_return co_await gather_values(std::move(all));
    });
    int hits = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!names[i].isEmpty() && names[i] == g_expected[g_hosts[i].first].*field) ++hits;
    return hits;
}

// A peer tool over every host, 50 at a time; answers "ip name" lines.
int peer_coverage(const std::string& tool, const QString Expected::*field) {
    const std::string script = g_lab->work_dir() + "/coverage.sh";
    std::ofstream(script) << R"(#!/bin/sh
tool=$1; dns=$2; shift 2; k=0
for ip in "$@"; do
  (
  case $tool in
    nmblookup) n=$(timeout 5 /usr/bin/nmblookup -A "$ip" 2>/dev/null | awk '/<00>/ && !/<GROUP>/ {print $1; exit}');;
    dig) n=$(timeout 5 /usr/bin/dig +short +time=1 +tries=1 -x "$ip" @"$dns" 2>/dev/null | grep -v '^;' | head -n1 | sed 's/\.$//');;
    avahi) n=$(timeout 5 /usr/bin/avahi-resolve -a "$ip" 2>/dev/null | awk '{print $2}');;
    mdnsdig) n=$(timeout 5 /usr/bin/dig +short +time=1 +tries=1 -p 5353 -x "$ip" @"$ip" 2>/dev/null | grep -v '^;' | head -n1 | sed 's/\.$//');;
  esac
  echo "$ip $n"
  ) &
  k=$((k+1)); [ $((k % 50)) -eq 0 ] && wait
done
wait
)";
    std::string cmd = "/bin/sh " + script + " " + tool + " " + g_lab->ip("dns");
    for (const auto& [ip, mac] : g_hosts) cmd += " " + ip.toStdString();
    std::string out;
    g_lab->exec("", cmd, &out);
    std::istringstream lines(out);
    std::string ip, name;
    int hits = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        name.clear();
        f >> ip >> name;
        const auto it = g_expected.find(q(ip));
        if (!name.empty() && it != g_expected.end() && q(name) == it->second.*field) ++hits;
    }
    return hits;
}

void BM_NameCoverage(benchmark::State& state) {
    std::map<std::string, int> c;
    for (auto _ : state) {
        c["ours_mdns"] = our_coverage([](QString ip) { return _reverse_mdns_query(ip, 1.0); }, &Expected::mdns);
        c["ours_netbios"] = our_coverage([](QString ip) { return _netbios_query(ip, 1.0); }, &Expected::netbios);
        c["ours_rdns"] = our_coverage([](QString ip) { return _resolve_rdns(ip, 1.0); }, &Expected::rdns);
        c["nmblookup_A"] = peer_coverage("nmblookup", &Expected::netbios);
        c["avahi_resolve_a"] = peer_coverage("avahi", &Expected::mdns);
        c["dig_p5353_x"] = peer_coverage("mdnsdig", &Expected::mdns);
        c["dig_x"] = peer_coverage("dig", &Expected::rdns);
    }
    int want[3] = {0, 0, 0};
    for (const auto& [ip, e] : g_expected) {
        want[0] += !e.mdns.isEmpty();
        want[1] += !e.netbios.isEmpty();
        want[2] += !e.rdns.isEmpty();
    }
    ratio(state, "have_mdns", want[0]);
    ratio(state, "have_netbios", want[1]);
    ratio(state, "have_rdns", want[2]);
    for (const auto& [k, v] : c) ratio(state, k.c_str(), v);
}

BENCHMARK(BM_EnrichLabHosts)->Arg(20)->Arg(100)->Arg(250)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_NameCoverage)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (!kestrovan::test::prepare_lab_benchmark("enrichment_bench")) return 0;
    // No gateway: no default route, so nothing can be routed off the lab subnet
    // (the mDNS query leaves through the lab adapter by its own choice).
    LabSpec spec;
    spec.with_gateway = false;
    for (int i = 0; i < HOSTS; ++i) spec.hosts.push_back({.name = "h" + std::to_string(i)});
    spec.hosts.push_back({.name = "dns"});
    g_lab = Lab::create(spec);
    for (int i = 0; i < HOSTS; ++i) {
        const std::string h = "h" + std::to_string(i);
        g_hosts.emplace_back(q(g_lab->ip(h)), q(g_lab->mac(h)));
    }
    std::vector<std::pair<std::string, std::string>> records;
    const auto t0 = std::chrono::steady_clock::now();
    start_peers(*g_lab, records);
    g_lab->start_dnsmasq("dns", records);
    std::printf("peers up in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // The scanner's resolver asks the lab's name server: a private resolv.conf
    // in a mount namespace of this thread, before any name-pool thread starts.
    const std::string conf = g_lab->work_dir() + "/resolv.conf";
    std::ofstream(conf) << "nameserver " << g_lab->ip("dns") << "\noptions timeout:1 attempts:1\n";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        std::printf("enrichment_bench skipped: no private resolv.conf\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shutdown_name_executor();
    g_lab.reset();
    return 0;
}
