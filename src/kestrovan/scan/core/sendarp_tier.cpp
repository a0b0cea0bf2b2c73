#include "kestrovan/scan/core/sendarp_tier.h"

#include <chrono>
#include <memory>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "kestrovan/log.h"
#include "kestrovan/scan/arp/resolver.h"
#include "kestrovan/scan/privileges.h"
#include "kestrovan/scan/subnet.h"

namespace kestrovan::scan {

namespace {

const log::Logger logger("kestrovan.scan.core");

const char* const NO_RESOLVER_TEXT = "no per-IP ARP resolver on this platform";

// Shared by every host task of one call. `ended` turns true when the call ends
// early with an error: the host tasks still running then stop at their next
// cancel point and never emit.
struct Sweep {
    Sweep(Executor ex) : executor(ex), ping_sem(ex, TCP_PING_CONCURRENCY), arp_sem(ex, SENDARP_SWEEP_CONCURRENCY) {}
    Executor executor;
    AsyncSemaphore ping_sem;
    AsyncSemaphore arp_sem;
    // Places in the neighbour table, when the resolver asks for pacing.
    std::optional<AsyncSemaphore> table_sem;
    std::chrono::milliseconds table_window{0};
    std::shared_ptr<arp::ArpResolver> resolver;
    decltype(DiscoverySeams::ping) ping;
    IsCancelled user_cancelled;
    IsCancelled cancelled;  // user_cancelled, or true once the call has ended
    double ping_timeout = 1.0;
    OnHost on_host;
    bool ended = false;
};

// Keeps a place in the neighbour table until the kernel has given up on the
// address, after the host's task has ended.
Task<void> hold_place(AsyncSemaphore::Permit place, std::chrono::steady_clock::time_point until) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left > std::chrono::steady_clock::duration::zero()) co_await sleep_for(left);
}

// The ping-then-ARP pipeline of one address.
Task<std::optional<Discovered>> probe(std::shared_ptr<Sweep> s, QString ip) {
    PingOutcome ping = co_await s->ping(ip, s->ping_sem, s->cancelled, s->ping_timeout);
    if (s->cancelled()) co_return std::nullopt;

    std::optional<QString> mac;
    {
        auto permit = co_await s->arp_sem.acquire();
        if (s->cancelled()) co_return std::nullopt;
        mac = co_await s->resolver->resolve(ip, ping.alive ? 2 : 1);
    }
    if (!ping.alive && (!mac || mac->isEmpty())) co_return std::nullopt;

    Discovered host{ip, mac, ping.latency_ms, ping.ttl};
    if (s->on_host && !s->cancelled()) s->on_host(host);
    co_return host;
}

// Each probed address takes a neighbour entry, and an unanswered one keeps it
// for the kernel's whole resolution window. Probing no faster than the table
// frees places keeps a wide subnet from overflowing it.
Task<std::optional<Discovered>> one(std::shared_ptr<Sweep> s, QString ip) {
    AsyncSemaphore::Permit place;
    if (s->table_sem) place = co_await s->table_sem->acquire();
    const auto probed = std::chrono::steady_clock::now();
    std::optional<Discovered> host = co_await probe(s, std::move(ip));
    // An address that answered frees its place at once; any other keeps it
    // until the kernel has given up on it, after this task has ended.
    if (s->table_sem && !(host && host->mac && !host->mac->isEmpty()))
        asio::co_spawn(s->executor, hold_place(std::move(place), probed + s->table_window), asio::detached);
    co_return host;
}

QStringList host_list(const QString& cidr) { return hosts_in_subnet(cidr); }

}  // namespace

Task<std::vector<Discovered>> discover_via_sendarp(QString cidr, IsCancelled is_cancelled, double ping_timeout,
                                                   OnHost on_host, DiscoverySeams seams) {
    if (!is_cancelled) is_cancelled = [] { return false; };
    QStringList hosts = host_list(cidr);

    std::shared_ptr<arp::ArpResolver> resolver = seams.arp_resolver ? seams.arp_resolver() : arp::get_arp_resolver(ping_timeout);
    if (!resolver) {
        logger.warning("Per-IP ARP resolver unavailable (%s); falling back", NO_RESOLVER_TEXT);
        bool admin = seams.is_admin ? seams.is_admin() : is_admin();
        bool raw = admin && (seams.has_npcap ? seams.has_npcap() : has_npcap());
        // The fallback task is made in a statement of its own: GCC 12 mishandles
        // by-value coroutine arguments built inside a co_await expression.
        Task<std::vector<Discovered>> fallback =
            raw ? discover_via_arp(cidr, is_cancelled, ping_timeout, on_host, seams)
                : discover_via_tcp(hosts, is_cancelled, ping_timeout, on_host, seams);
        std::vector<Discovered> found = co_await std::move(fallback);
        co_return found;
    }

    auto s = std::make_shared<Sweep>(co_await asio::this_coro::executor);
    if (const auto budget = resolver->probe_budget(); budget && budget->addresses > 0) {
        s->table_sem.emplace(s->executor, budget->addresses);
        s->table_window = budget->window;
    }
    s->resolver = std::move(resolver);
    s->ping = seams.ping ? seams.ping
                         : [](const QString& ip, AsyncSemaphore& sem, const IsCancelled& c, double t) {
                               return _subprocess_ping(ip, sem, c, t);
                           };
    s->user_cancelled = std::move(is_cancelled);
    std::weak_ptr<Sweep> weak = s;
    s->cancelled = [weak] {
        auto sp = weak.lock();
        return !sp || sp->ended || sp->user_cancelled();
    };
    s->ping_timeout = ping_timeout;
    s->on_host = std::move(on_host);

    std::vector<Task<std::optional<Discovered>>> tasks;
    tasks.reserve(static_cast<std::size_t>(hosts.size()));
    for (const QString& ip : hosts) tasks.push_back(one(s, ip));

    std::vector<std::optional<Discovered>> outcomes;
    try {
        outcomes = co_await gather_values(std::move(tasks));
    } catch (...) {
        s->ended = true;
        throw;
    }
    std::vector<Discovered> results;
    for (auto& o : outcomes)
        if (o) results.push_back(std::move(*o));
    co_return results;
}

}  // namespace kestrovan::scan
