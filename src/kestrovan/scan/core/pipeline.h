// The headless scan: gate, subnet, discovery tier, streaming of partial rows,
// enrichment with at most 20 hosts in flight, saved labels, conflict count.
// run_scan and every callback it makes run on the calling thread's task loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "kestrovan/authorization.h"
#include "kestrovan/models.h"
#include "kestrovan/scan/core/types.h"
#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

// This host's own IPv4 texts mapped to its adapters' MAC texts.
using IpMacMap = std::map<QString, QString>;

using OnEntry = std::function<void(const DeviceEntry&)>;
using OnProgress = std::function<void(int done, int total)>;
using OnMode = std::function<void(const QString& mode)>;
// Injected discovery: returns the whole host list at the end, streams nothing.
using DiscoverFn = std::function<Task<std::vector<Discovered>>()>;
using HostsDiscoverFn = std::function<Task<std::vector<Discovered>>(QStringList hosts)>;
// One host's enrichment; the result keeps ip, mac and latency_ms as passed.
using EnrichFn = std::function<Task<DeviceEntry>(QString ip, std::optional<QString> mac, std::optional<int> ttl,
                                                 std::optional<double> latency_ms)>;
// Saved label by MAC text, or absent.
using LabelLookup = std::function<std::optional<QString>(const QString& mac)>;

// A real discovery tier as run_scan calls it: it streams through `on_host`.
using TierFn = std::function<Task<std::vector<Discovered>>(QString cidr, IsCancelled is_cancelled,
                                                           double ping_timeout, OnHost on_host)>;
using HostsTierFn = std::function<Task<std::vector<Discovered>>(QStringList hosts, IsCancelled is_cancelled,
                                                                double ping_timeout, OnHost on_host)>;

// The host facilities and tiers run_scan uses; an empty member means the real
// one. Tests replace them to scan without touching the machine's network.
struct ScanEnvironment {
    TierFn discover_via_sendarp;
    TierFn discover_via_arp;
    HostsTierFn discover_via_tcp;
    std::function<std::optional<QString>()> get_local_ip;
    std::function<QString()> get_local_subnet;
    std::function<QString()> scan_mode;
    std::function<bool()> has_npcap;
    std::function<IpMacMap()> local_ip_macs;
};

// Every member is optional; absent callbacks are not called, absent seams use
// the real tiers and enrichment, an absent authorization makes no gate check.
struct ScanOptions {
    std::optional<QString> mode;
    OnEntry on_discovered;
    OnEntry on_device;
    OnProgress on_progress;
    OnMode on_mode;
    IsCancelled is_cancelled;
    double ping_timeout = 1.0;  // seconds; only the real tiers use it
    DiscoverFn arp_discover;
    HostsDiscoverFn tcp_discover;
    DiscoverFn sendarp_discover;
    EnrichFn enrich;
    LabelLookup label_lookup;
    std::optional<IpMacMap> local_macs;  // an empty map switches own-host stamping off
    std::shared_ptr<AuthorizationProvider> authorization;
    ScanEnvironment env;
};

inline const QString NO_SUBNET_TEXT = QStringLiteral("No subnet to scan — select a network adapter.");
inline const QString NO_ADAPTER_TEXT =
    QStringLiteral("No active network adapter detected — connect to the site network before scanning.");

// Scans one subnet. Raises ScanNotAuthorizedError before anything else when
// the gate refuses; NoActiveNetworkError for a blank target or no local
// address; ValueError (after on_mode) for a malformed or larger-than-/20
// subnet. An error raised by a callback ends the scan at once, and from then
// on no callback of this scan runs again. A stop (`is_cancelled`, asked every
// 50 ms while a phase waits) ends discovery or enrichment without waiting for
// its pings and look-ups: the result holds the hosts enriched so far, and the
// tasks left are destroyed when the loop ends, their children killed and reaped.
Task<ScanResult> run_scan(std::optional<QString> target, ScanOptions options = {});

}  // namespace kestrovan::scan
