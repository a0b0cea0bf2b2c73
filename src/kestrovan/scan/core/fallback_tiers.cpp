/*
 * Finds live hosts in two ways and parses the ARP tables that supply their MACs. The ARP tier runs
 * a blocking sweep on a worker pool, awaits it, then echoes each host that answered; if the sweep
 * throws, it hands the whole subnet to the ping tier. The ping tier pings every address first and
 * reads the ARP cache afterwards. Both build the complete result list before streaming it, so a
 * callback sees finished records. Empty seams are replaced by the real functions at the point of
 * use.
 */
#include "kestrovan/scan/core/fallback_tiers.h"

#include <exception>
#include <fstream>
#include <sstream>

#include <QRegularExpression>

#include "kestrovan/log.h"
#include "kestrovan/scan/subnet.h"

// GCC 12 at -O2 misreads asio's coroutine frame allocator (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kestrovan::scan {

namespace {

const log::Logger logger("kestrovan.scan.core");

const QRegularExpression& ipv4_pattern() {
    static const QRegularExpression re(QStringLiteral(R"((\d{1,3}(?:\.\d{1,3}){3}))"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& mac_pattern() {
    static const QRegularExpression re(
        QStringLiteral(R"(([0-9a-fA-F]{2}[:\-][0-9a-fA-F]{2}[:\-][0-9a-fA-F]{2}[:\-][0-9a-fA-F]{2}[:\-])"
                       R"([0-9a-fA-F]{2}[:\-][0-9a-fA-F]{2}))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QString BROADCAST_MAC = QStringLiteral("FF:FF:FF:FF:FF:FF");
const QString ZERO_MAC = QStringLiteral("00:00:00:00:00:00");
constexpr unsigned ATF_COMPLETE = 0x2;

QStringList split_lines(const QString& text) {
    // "\r\n" stands first so that it counts as one break. Other adjacent breaks give empty
    // strings, which the parsers drop because they hold no address.
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029]"));
    return text.split(breaks);
}

// The worker pool that runs the blocking sweep; never destroyed, so a sweep
// still running at exit is not joined.
asio::thread_pool& sweep_pool() {
    // Two threads let two sweeps run side by side; a further one waits in the queue.
    static auto* pool = new asio::thread_pool(2);
    return *pool;
}

}  // namespace

// ---- parsers -------------------------------------------------------------------

std::optional<std::pair<QString, QString>> parse_arp_cache_line(const QString& line) {
    auto ip = ipv4_pattern().match(line);
    auto mac = mac_pattern().match(line);
    if (!ip.hasMatch() || !mac.hasMatch()) return std::nullopt;
    // Normalised before the comparison below, so that "ff-ff-ff-ff-ff-ff" is recognised as
    // broadcast too. "aa-bb-cc-0a-0b-0c" becomes "AA:BB:CC:0A:0B:0C".
    QString mac_text = mac.captured(1).replace(QLatin1Char('-'), QLatin1Char(':')).toUpper();
    // The broadcast entries, and the all-zero address of unresolved entries.
    if (mac_text == BROADCAST_MAC || mac_text == ZERO_MAC) return std::nullopt;
    return std::make_pair(ip.captured(1), mac_text);
}

ArpCacheMap parse_arp_a_output(const QString& text) {
    ArpCacheMap out;
    // Headings such as the "Interface:" line carry an IPv4 address but no MAC, so the line parser
    // discards them.
    for (const QString& line : split_lines(text))
        if (auto entry = parse_arp_cache_line(line)) out[entry->first] = entry->second;
    return out;
}

ArpCacheMap parse_proc_net_arp(const QString& text) {
    // IP address  HW type  Flags  HW address  Mask  Device
    ArpCacheMap out;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& line : split_lines(text)) {
        QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        if (fields.size() < 4) continue;
        bool ok = false;
        // Base 16 accepts the "0x" prefix: "0x2" and "0x6" have the complete bit and are kept,
        // "0x0" is dropped. In the heading row the third field is "HW", which fails to convert, so
        // that row is skipped here as well.
        unsigned flags = fields[2].toUInt(&ok, 16);
        if (!ok || !(flags & ATF_COMPLETE)) continue;  // incomplete or failed entry
        auto entry = parse_arp_cache_line(line);
        if (!entry) continue;
        out[entry->first] = entry->second;
    }
    return out;
}

ArpCacheMap read_proc_net_arp(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    if (!in) return {};
    std::ostringstream buf;
    // Copied to end of file rather than sized first, because files under /proc report a size of 0.
    buf << in.rdbuf();
    return parse_proc_net_arp(QString::fromUtf8(buf.str()));
}

// ---- streaming -------------------------------------------------------------------

void _stream_hosts(const std::vector<Discovered>& hosts, const OnHost& on_host, const IsCancelled& is_cancelled) {
    if (!on_host) return;
    for (const auto& host : hosts) {
        // Asked before each host, so a cancellation part way stops the callbacks; the discovery
        // functions still return their full list.
        if (is_cancelled && is_cancelled()) return;
        on_host(host);
    }
}

// ---- ping and ARP-cache tier -----------------------------------------------------

namespace {

using PingFn = decltype(DiscoverySeams::ping);

// The parameters are taken by value so that they live in the coroutine frame: ping receives
// references to the address, semaphore and predicate, which must stay valid until it finishes.
// Each task's shared_ptr keeps the common semaphore alive.
Task<PingOutcome> ping_under(PingFn ping, std::shared_ptr<AsyncSemaphore> sem, QString ip, IsCancelled is_cancelled,
                             double ping_timeout) {
    co_return co_await ping(ip, *sem, is_cancelled, ping_timeout);
}

PingFn ping_or_default(const DiscoverySeams& seams) {
    if (seams.ping) return seams.ping;
    return [](const QString& ip, AsyncSemaphore& sem, const IsCancelled& is_cancelled, double t) {
        return _subprocess_ping(ip, sem, is_cancelled, t);
    };
}

// Gives the tiers a predicate they can call without testing it for empty first.
IsCancelled never_if_empty(IsCancelled is_cancelled) {
    if (is_cancelled) return is_cancelled;
    return [] { return false; };
}

}  // namespace

Task<std::vector<Discovered>> discover_via_tcp(QStringList hosts_list, IsCancelled is_cancelled, double ping_timeout,
                                               OnHost on_host, DiscoverySeams seams) {
    is_cancelled = never_if_empty(std::move(is_cancelled));
    auto ex = co_await asio::this_coro::executor;
    auto sem = std::make_shared<AsyncSemaphore>(ex, TCP_PING_CONCURRENCY);
    PingFn ping = ping_or_default(seams);
    std::vector<Task<PingOutcome>> pings;
    pings.reserve(static_cast<std::size_t>(hosts_list.size()));
    for (const QString& ip : hosts_list) pings.push_back(ping_under(ping, sem, ip, is_cancelled, ping_timeout));
    // The loop below pairs outcomes with addresses by index, so gather_values must return them in
    // the order of the tasks.
    std::vector<PingOutcome> outcomes = co_await gather_values(std::move(pings));

    std::vector<Discovered> results;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const PingOutcome& o = outcomes[i];
        if (o.alive) results.push_back(Discovered{hosts_list[static_cast<qsizetype>(i)], std::nullopt, o.latency_ms, o.ttl});
    }
    if (results.empty()) co_return results;

    // Read only after the pings, because pinging a neighbour makes the OS resolve its MAC and
    // enter it in the cache. An earlier read could miss hosts that had not been contacted yet.
    ArpCacheMap cache = seams.read_arp_cache ? seams.read_arp_cache() : _parse_arp_cache();
    for (auto& host : results) {
        // A host without an entry keeps an empty MAC, as happens for one reached through a router.
        auto it = cache.find(host.ip);
        if (it != cache.end()) host.mac = it->second;
    }
    _stream_hosts(results, on_host, is_cancelled);
    co_return results;
}

// ---- raw ARP sweep tier ------------------------------------------------------------

namespace {

using EchoFn = decltype(DiscoverySeams::icmp_ping);

// An echo whose error counts as no reply.
Task<std::optional<EchoReply>> echo_guarded(EchoFn echo, QString ip, double timeout) {
    // The co_await stays inside the try so that errors raised while the echo runs are caught too;
    // one failing echo then cannot spoil the gather over all hosts.
    try {
        co_return co_await echo(ip, timeout);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

}  // namespace

Task<std::vector<Discovered>> discover_via_arp(QString cidr, IsCancelled is_cancelled, double ping_timeout,
                                               OnHost on_host, DiscoverySeams seams) {
    is_cancelled = never_if_empty(std::move(is_cancelled));
    auto sweep = seams.arp_sweep ? seams.arp_sweep : std::function<std::vector<SweepAnswer>(const QString&)>(_arp_sweep_sync);

    std::vector<SweepAnswer> answers;
    std::optional<std::string> failure;
    try {
        // The lambda copies the function and the CIDR, so the worker thread holds no reference
        // into this coroutine. The sweep is not given is_cancelled and so cannot stop early on its
        // own.
        auto job = run_blocking(sweep_pool(), [sweep, cidr] { return sweep(cidr); });
        answers = co_await std::move(job);
    } catch (const std::exception& e) {
        // The text is carried out of the handler because C++ does not allow co_await inside a
        // catch block, and the fallback has to be awaited.
        failure = e.what();
    }
    if (failure) {
        logger.warning("ARP sweep failed (%s); falling back to TCP mode", *failure);
        // Made in a statement of its own: GCC 12 mishandles by-value coroutine
        // arguments built inside a co_await expression.
        Task<std::vector<Discovered>> fallback =
            discover_via_tcp(hosts_in_subnet(cidr), is_cancelled, ping_timeout, on_host, seams);
        std::vector<Discovered> found = co_await std::move(fallback);
        co_return found;
    }
    // A sweep that worked but heard nobody is a valid empty result and does not trigger the ping
    // tier.
    if (answers.empty()) co_return std::vector<Discovered>{};

    EchoFn echo = seams.icmp_ping ? seams.icmp_ping : EchoFn([](const QString& ip, double t) { return _icmp_ping(ip, t); });
    std::vector<Task<std::optional<EchoReply>>> echoes;
    echoes.reserve(answers.size());
    for (const auto& answer : answers) echoes.push_back(echo_guarded(echo, answer.first, ping_timeout));
    auto replies = co_await gather_values(std::move(echoes));

    std::vector<Discovered> results;
    results.reserve(answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        Discovered host{answers[i].first, answers[i].second, std::nullopt, std::nullopt};
        // The ARP answer alone proves the host is there, so a missing echo only leaves latency and
        // TTL empty. An echo of (2.5, 64) sets 2.5 ms and TTL 64.
        if (replies[i]) {
            host.latency_ms = replies[i]->first;
            host.ttl = replies[i]->second;
        }
        results.push_back(std::move(host));
    }
    // The fallback path has returned before this point, having streamed its hosts inside
    // discover_via_tcp, so no host is reported twice.
    _stream_hosts(results, on_host, is_cancelled);
    co_return results;
}

}  // namespace kestrovan::scan
