// Scripted stand-ins for the OS ping and the per-IP resolver, instrumented for
// concurrency: they count what is in flight and note any host that holds a ping
// and an ARP request at once. Loop-thread only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QString>

#include "kestrovan/scan/arp/resolver.h"
#include "kestrovan/scan/core/fallback_tiers.h"
#include "kestrovan/scan/loop.h"

namespace kestrovan::test {

using scan::AsyncSemaphore;
using scan::IsCancelled;
using scan::PingOutcome;
using scan::Task;

struct Probe {
    std::set<QString> pinging, resolving;
    int pings_now = 0, pings_peak = 0, pings_started = 0;
    int arp_now = 0, arp_peak = 0;
    int overlap = 0;  // a host pinged while its ARP request ran, or the reverse
    std::vector<std::pair<QString, int>> resolve_calls;  // (ip, retries)
    std::vector<QString> ping_order;
    std::vector<std::pair<QString, std::chrono::steady_clock::time_point>> ping_starts;
};

struct HostScript {
    bool alive = false;
    std::optional<double> latency_ms;
    std::optional<int> ttl;
    std::optional<QString> mac;  // what the resolver answers
    std::chrono::milliseconds ping_time{2};
    std::chrono::milliseconds arp_time{2};
};

class FakeNet {
public:
    Probe probe;
    std::map<QString, HostScript> hosts;  // absent: a dead address
    std::chrono::milliseconds dead_ping_time{3};
    std::chrono::milliseconds dead_arp_time{3};
    std::function<void(const QString&)> on_ping_done;     // after a ping, before it returns
    std::function<bool(const QString&)> ping_held;        // after the ping time: true keeps it running
    std::function<void(const QString&)> on_resolve_start;  // inside the ARP permit
    std::optional<scan::arp::ProbeBudget> budget;          // what the resolver asks for

    // Behaves as the OS ping: the permit is held for the whole ping, and a set
    // stop flag seen inside the permit starts nothing.
    std::function<Task<PingOutcome>(const QString&, AsyncSemaphore&, const IsCancelled&, double)> ping_fn() {
        return [this](const QString& ip, AsyncSemaphore& sem, const IsCancelled& cancelled, double) {
            return ping(this, ip, sem, cancelled);
        };
    }

    std::shared_ptr<scan::arp::ArpResolver> resolver() { return std::make_shared<Resolver>(this); }

private:
    static Task<PingOutcome> ping(FakeNet* n, QString ip, AsyncSemaphore& sem, IsCancelled cancelled) {
        auto permit = co_await sem.acquire();
        if (cancelled()) co_return PingOutcome{false, std::nullopt, std::nullopt};
        Probe& p = n->probe;
        if (p.resolving.count(ip)) ++p.overlap;
        p.pinging.insert(ip);
        p.ping_order.push_back(ip);
        p.ping_starts.emplace_back(ip, std::chrono::steady_clock::now());
        ++p.pings_started;
        p.pings_peak = std::max(p.pings_peak, ++p.pings_now);
        auto it = n->hosts.find(ip);
        co_await scan::sleep_for(it == n->hosts.end() ? n->dead_ping_time : it->second.ping_time);
        while (n->ping_held && n->ping_held(ip)) co_await scan::sleep_for(std::chrono::milliseconds(1));
        --p.pings_now;
        p.pinging.erase(ip);
        if (n->on_ping_done) n->on_ping_done(ip);
        if (it == n->hosts.end() || !it->second.alive) co_return PingOutcome{false, std::nullopt, std::nullopt};
        co_return PingOutcome{true, it->second.latency_ms, it->second.ttl};
    }

    class Resolver final : public scan::arp::ArpResolver {
    public:
        explicit Resolver(FakeNet* n) : _n(n) {}
        Task<std::optional<QString>> resolve(const QString& ip, int retries) override { return run(_n, ip, retries); }
        std::optional<scan::arp::ProbeBudget> probe_budget() const override { return _n->budget; }

    private:
        static Task<std::optional<QString>> run(FakeNet* n, QString ip, int retries) {
            Probe& p = n->probe;
            if (n->on_resolve_start) n->on_resolve_start(ip);
            if (p.pinging.count(ip)) ++p.overlap;
            p.resolving.insert(ip);
            p.resolve_calls.emplace_back(ip, retries);
            p.arp_peak = std::max(p.arp_peak, ++p.arp_now);
            auto it = n->hosts.find(ip);
            co_await scan::sleep_for(it == n->hosts.end() ? n->dead_arp_time : it->second.arp_time);
            --p.arp_now;
            p.resolving.erase(ip);
            if (it == n->hosts.end()) co_return std::nullopt;
            co_return it->second.mac;
        }
        FakeNet* _n;
    };
};

inline scan::DiscoverySeams seams_for(FakeNet& net) {
    scan::DiscoverySeams s;
    s.ping = net.ping_fn();
    s.arp_resolver = [&net] { return net.resolver(); };
    s.read_arp_cache = [] { return scan::ArpCacheMap{}; };
    s.arp_sweep = [](const QString&) -> std::vector<scan::SweepAnswer> {
        throw std::logic_error("raw sweep not scripted");
    };
    s.icmp_ping = [](const QString&, double) -> Task<std::optional<scan::EchoReply>> { co_return std::nullopt; };
    s.is_admin = [] { return false; };
    s.has_npcap = [] { return false; };
    return s;
}

}  // namespace kestrovan::test
