#include "kestrovan/scan/core/pipeline.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "kestrovan/errors.h"
#include "kestrovan/log.h"
#include "kestrovan/scan/core/pipeline_defaults.h"
#include "kestrovan/scan/descriptors.h"
#include "kestrovan/scan/diag.h"
#include "kestrovan/scan/subnet.h"

namespace kestrovan::scan {

namespace {

const log::Logger logger("kestrovan.scan.core");

// Blank text: only QChar::isSpace characters and the separators U+001C..U+001F.
bool is_blank(const QString& text) {
    for (QChar c : text)
        if (!c.isSpace() && !(c.unicode() >= 0x1C && c.unicode() <= 0x1F)) return false;
    return true;
}

// The state of one scan. Shared by every task of the scan, so that a task the
// loop destroys after run_scan has ended never touches freed memory.
struct Scan {
    ScanOptions opt;
    IsCancelled cancel_fn;
    EnrichFn enrich_fn;
    std::function<IpMacMap()> read_local_macs;
    QString diag_method;
    bool npcap_missing = false;

    std::optional<IpMacMap> host_macs;  // this host's own IP -> MAC map, read lazily
    std::set<QString> streamed_keys;
    std::size_t discovered_count = 0;
    std::vector<DeviceEntry> devices;
    std::optional<AsyncSemaphore> sem;
    bool labels_failed = false;  // the label look-up raised once in this scan

    // Set as soon as anything fails the scan, or when a stop ended it before
    // its tasks did: from then on no callback runs, even from tasks the loop
    // resumes after run_scan has ended.
    bool failed = false;
    // The first error of a callback or of the stop check. A step that swallows
    // errors (a ping counts its own failures as "not alive") cannot hide it:
    // every later stop check raises it again, so the scan ends with it.
    std::exception_ptr error;

    template <typename F, typename... A>
    auto call(const F& f, A&&... a) {
        try {
            return f(std::forward<A>(a)...);
        } catch (...) {
            failed = true;
            if (!error) error = std::current_exception();
            throw;
        }
    }

    bool cancelled() {
        if (error) std::rethrow_exception(error);
        return failed || call(cancel_fn);
    }

    // Own-host MAC stamp: ARP never resolves this PC itself.
    std::optional<QString> stamp(const QString& ip, const std::optional<QString>& mac) {
        if (mac) return mac;
        if (!host_macs) host_macs = read_local_macs();
        auto it = host_macs->find(ip);
        if (it == host_macs->end()) return std::nullopt;
        return it->second;
    }

    // The partial row carries the echo's round trip: a row that a stop cuts
    // off before its enrichment still shows the latency that was measured.
    void stream(const Discovered& host, const std::optional<QString>& stamped) {
        if (!opt.on_discovered) return;
        DeviceEntry entry = defaults::discovery_entry(host.ip, stamped);
        entry.latency_ms = host.latency_ms;
        call(opt.on_discovered, entry);
    }

    // The saved label replaces the suggested one. Saved labels that cannot be
    // read cost only the label: the host keeps the rest of its enrichment,
    // and the failure is logged once per scan.
    void apply_saved_label(DeviceEntry& entry) {
        std::optional<QString> saved;
        try {
            saved = opt.label_lookup(*entry.mac);
        } catch (...) {
            if (!labels_failed) {
                labels_failed = true;
                logger.warning("Saved labels could not be read (%s); the hosts keep their suggested labels",
                               describe_failure(std::current_exception()));
            }
            return;
        }
        if (saved && !saved->isEmpty()) {
            entry.label = *saved;
            entry.label_confirmed = true;
        }
    }

    // The OnHost handed to the real tiers.
    void emit_discovered(const Discovered& host) {
        if (cancelled()) return;
        try {
            auto stamped = stamp(host.ip, host.mac);
            streamed_keys.insert(row_key(host.ip, stamped));
            stream(host, stamped);
        } catch (...) {
            failed = true;
            throw;
        }
    }
};

// How often a running phase asks the stop flag: a stop ends the phase without
// waiting for its pings, look-ups or children.
constexpr auto STOP_POLL = std::chrono::milliseconds(50);

// One warning per scan whose sockets, pipes or look-ups had to wait for a free
// descriptor (they waited instead of counting as no answer).
void warn_if_descriptors_ran_out(std::uint64_t waits_before) {
    const std::uint64_t waited = descriptor_waits() - waits_before;
    if (waited == 0) return;
    const auto limit = open_file_limit();
    logger.warning("Ran out of file descriptors during the scan (open-file limit %s); %s openings waited for a free one",
                   limit ? std::to_string(*limit) : std::string("unknown"), std::to_string(waited));
}

Task<void> enrich_one(std::shared_ptr<Scan> st, Discovered host) {
    try {
        if (st->cancelled()) co_return;
        const auto mac = st->stamp(host.ip, host.mac);

        std::optional<DeviceEntry> entry;
        bool enrichment_failed = false;
        try {
            {
                auto slot = co_await st->sem->acquire();
                // A stop pressed while this host queued for its slot ends it
                // here, before any network work.
                if (st->cancelled()) co_return;
                entry = co_await st->enrich_fn(host.ip, mac, host.ttl, host.latency_ms);
            }
        } catch (...) {
            if (st->failed) throw;  // the stop predicate raised: that ends the scan
            enrichment_failed = true;
        }
        if (st->failed) co_return;
        if (enrichment_failed) {
            logger.warning("Enrichment failed for %s; keeping it as a discovered-only row", host.ip);
            co_return;
        }

        if (st->opt.label_lookup && entry->mac) st->apply_saved_label(*entry);

        st->devices.push_back(*entry);
        if (diag_enabled()) {
            trace_host(entry->ip, st->diag_method, entry->mac, !st->npcap_missing, entry->hostname,
                       entry->name_source, entry->label, entry->label_source);
        }
        if (st->opt.on_device) st->call(st->opt.on_device, *entry);
        if (st->opt.on_progress)
            st->call(st->opt.on_progress, static_cast<int>(st->devices.size()),
                     static_cast<int>(st->discovered_count));
    } catch (...) {
        st->failed = true;
        throw;
    }
}

Task<bool> enrich_all(std::shared_ptr<Scan> st, std::vector<Discovered> discovered) {
    std::vector<Task<void>> tasks;
    tasks.reserve(discovered.size());
    for (const auto& host : discovered) tasks.push_back(enrich_one(st, host));
    co_await gather(std::move(tasks));
    co_return true;
}

// Waits for `phase` unless the scan is stopped first; nullopt after a stop,
// and from then on the phase's tasks call no callback.
template <typename T>
Task<std::optional<T>> until_stopped(std::shared_ptr<Scan> st, Task<T> phase) {
    std::function<bool()> stopped = [st] { return st->cancelled(); };
    std::optional<T> done = co_await unless_stopped(std::move(phase), std::move(stopped), STOP_POLL);
    if (!done) st->failed = true;
    co_return done;
}

}  // namespace

Task<ScanResult> run_scan(std::optional<QString> target, ScanOptions options) {
    // 1. The gate comes before everything: no detection, callback, log or probe.
    if (options.authorization && !options.authorization->is_authorized())
        throw ScanNotAuthorizedError(QString::fromUtf8(SCAN_BLOCKED_TEXT));

    // 2.-3. A usable subnet.
    if (target && is_blank(*target)) throw NoActiveNetworkError(NO_SUBNET_TEXT.toStdString());
    if (!target) {
        const auto& get_ip = options.env.get_local_ip;
        auto local_ip = get_ip ? get_ip() : defaults::get_local_ip();
        if (!local_ip) throw NoActiveNetworkError(NO_ADAPTER_TEXT.toStdString());
    }

    auto st = std::make_shared<Scan>();
    const std::uint64_t descriptor_waits_before = descriptor_waits();
    try {
        // 4.-8.
        const ScanEnvironment& given = options.env;
        const QString cidr =
            target ? *target : (given.get_local_subnet ? given.get_local_subnet() : defaults::get_local_subnet());
        const QString chosen_mode =
            options.mode ? *options.mode : (given.scan_mode ? given.scan_mode() : defaults::scan_mode());
        st->npcap_missing = !(given.has_npcap ? given.has_npcap() : defaults::has_npcap());
        st->cancel_fn = options.is_cancelled ? options.is_cancelled : IsCancelled(&_never_cancelled);
        if (options.enrich) {
            st->enrich_fn = options.enrich;
        } else {
            st->enrich_fn = [](QString ip, std::optional<QString> mac, std::optional<int> ttl,
                               std::optional<double> latency_ms) -> Task<DeviceEntry> {
                return defaults::enrich(std::move(ip), std::move(mac), ttl, latency_ms, true);
            };
        }
        st->read_local_macs =
            given.local_ip_macs ? given.local_ip_macs : std::function<IpMacMap()>(&defaults::local_ip_macs);
        st->host_macs = options.local_macs;
        st->opt = std::move(options);
        const ScanOptions& opt = st->opt;
        const ScanEnvironment& env = opt.env;

        // 9.-11.
        if (opt.on_mode) st->call(opt.on_mode, chosen_mode);
        const QStringList hosts_list = hosts_in_subnet(cidr);
        const int total = static_cast<int>(hosts_list.size());
        logger.info("Starting %s scan of %s (%d hosts)", chosen_mode, cidr, total);

        // 12.-13. Discovery; the real tiers stream each host as it resolves.
        const double ping_timeout = opt.ping_timeout;
        IsCancelled cancelled = [st] { return st->cancelled(); };
        OnHost on_host = [st](const Discovered& host) { st->emit_discovered(host); };
        Task<std::vector<Discovered>> discovery = [&]() -> Task<std::vector<Discovered>> {
            if (chosen_mode == QStringLiteral("arp")) {
                if (opt.arp_discover) return opt.arp_discover();
                if (env.discover_via_arp) return env.discover_via_arp(cidr, cancelled, ping_timeout, on_host);
                return defaults::discover_arp(cidr, cancelled, ping_timeout, on_host);
            }
            if (chosen_mode == QStringLiteral("sendarp")) {
                if (opt.sendarp_discover) return opt.sendarp_discover();
                if (env.discover_via_sendarp) return env.discover_via_sendarp(cidr, cancelled, ping_timeout, on_host);
                return defaults::discover_sendarp(cidr, cancelled, ping_timeout, on_host);
            }
            if (opt.tcp_discover) return opt.tcp_discover(hosts_list);
            if (env.discover_via_tcp) return env.discover_via_tcp(hosts_list, cancelled, ping_timeout, on_host);
            return defaults::discover_tcp(hosts_list, cancelled, ping_timeout, on_host);
        }();
        std::optional<std::vector<Discovered>> found = co_await until_stopped(st, std::move(discovery));

        // 14.-15.
        st->diag_method = chosen_mode == QStringLiteral("arp")       ? QStringLiteral("ARP")
                          : chosen_mode == QStringLiteral("sendarp") ? QStringLiteral("SendARP")
                                                                     : QStringLiteral("TCP-fallback");
        if (!found || st->cancelled()) {
            warn_if_descriptors_ran_out(descriptor_waits_before);
            co_return ScanResult{{}, chosen_mode, st->npcap_missing, cidr, total, 0};
        }
        const std::vector<Discovered> discovered = std::move(*found);
        st->discovered_count = discovered.size();

        // 16. Catch-up streaming: hosts no tier streamed under their key.
        for (const auto& host : discovered) {
            auto stamped = st->stamp(host.ip, host.mac);
            auto key = row_key(host.ip, stamped);
            if (st->streamed_keys.insert(key).second) st->stream(host, stamped);
        }

        // 17. Enrichment, all tasks at once, at most 20 holding a slot. A stop
        // ends it with the hosts enriched so far.
        st->sem.emplace(co_await asio::this_coro::executor, static_cast<std::size_t>(ENRICH_CONCURRENCY));
        (void)co_await until_stopped(st, enrich_all(st, discovered));

        // 18.-19.
        const int conflicts = static_cast<int>(duplicate_ip_conflicts(st->devices).size());
        warn_if_descriptors_ran_out(descriptor_waits_before);
        co_return ScanResult{std::move(st->devices), chosen_mode, st->npcap_missing, cidr, total, conflicts};
    } catch (...) {
        st->failed = true;
        throw;
    }
}

}  // namespace kestrovan::scan
