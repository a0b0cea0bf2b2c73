// The fallback discovery tiers: the raw ARP sweep ("arp": broadcast ARP through
// libpcap, then one ICMP echo per answering host) and the ping and ARP-cache tier
// ("tcp": OS ping of every host, then one read of the OS ARP cache). Both run on
// the scan loop's thread and stream their hosts in one pass at the end.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "kestrovan/scan/core/ping.h"
#include "kestrovan/scan/core/types.h"
#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

namespace arp {
class ArpResolver;
}

// IPv4 text -> MAC text ("AA:BB:CC:DD:EE:FF").
using ArpCacheMap = std::map<QString, QString>;
// One answer of the raw sweep: (sender IPv4 text, sender MAC text).
using SweepAnswer = std::pair<QString, QString>;
// An ICMP echo reply: (round trip in ms, TTL of the reply).
using EchoReply = std::pair<double, int>;

// The facilities behind the discovery tiers. An empty member means the real
// one; tests replace them to run the tiers without a network.
struct DiscoverySeams {
    // One OS ping holding a permit of `sem` (real: _subprocess_ping).
    std::function<Task<PingOutcome>(const QString& ip, AsyncSemaphore& sem, const IsCancelled& is_cancelled,
                                    double ping_timeout)>
        ping;
    // The blocking raw sweep; runs off the loop thread (real: _arp_sweep_sync).
    std::function<std::vector<SweepAnswer>(const QString& cidr)> arp_sweep;
    // One ICMP echo (real: _icmp_ping over the loop's one raw socket).
    std::function<Task<std::optional<EchoReply>>(const QString& ip, double timeout)> icmp_ping;
    // The OS ARP cache (real: _parse_arp_cache).
    std::function<ArpCacheMap()> read_arp_cache;
    // The per-IP resolver; null when the platform has none (real: get_arp_resolver).
    std::function<std::shared_ptr<arp::ArpResolver>()> arp_resolver;
    std::function<bool()> is_admin;
    std::function<bool()> has_npcap;
};

// Raw ARP sweep of `cidr`, then one echo per answering host, in reply-arrival
// order. A failed sweep logs "ARP sweep failed (%s); falling back to TCP mode"
// and returns discover_via_tcp(hosts_in_subnet(cidr), ...).
Task<std::vector<Discovered>> discover_via_arp(QString cidr, IsCancelled is_cancelled, double ping_timeout = 1.0,
                                               OnHost on_host = {}, DiscoverySeams seams = {});

// OS ping of every address under 50 permits, then one ARP-cache read for the
// MACs of the hosts that answered; hosts in list order.
Task<std::vector<Discovered>> discover_via_tcp(QStringList hosts_list, IsCancelled is_cancelled,
                                               double ping_timeout = 1.0, OnHost on_host = {},
                                               DiscoverySeams seams = {});

// Hands each host to `on_host` in order until `is_cancelled()` turns true. With
// no callback the predicate is not called.
void _stream_hosts(const std::vector<Discovered>& hosts, const OnHost& on_host, const IsCancelled& is_cancelled);

// Blocking raw sweep over libpcap on the device that routes `subnet`: one
// broadcast request per address from network to broadcast, a 3 s wait, one retry
// pass for the silent ones, first reply per address wins. Throws
// std::runtime_error with a readable text when it cannot capture or send (no
// CAP_NET_RAW, no route, no Ethernet device). Never call on the loop thread.
std::vector<SweepAnswer> _arp_sweep_sync(const QString& subnet);

// One ICMP echo over a raw socket shared by every echo of this loop, matched by
// identifier, sequence and source address. Absent when no reply came within
// `timeout` seconds or the raw socket cannot be opened. Never raises an ordinary
// error.
Task<std::optional<EchoReply>> _icmp_ping(QString ip, double timeout = 1.0);

// The OS ARP cache: on Linux /proc/net/arp of this network namespace (no child
// process, no name look-ups); on Windows `arp -a`. Empty on any failure.
ArpCacheMap _parse_arp_cache();

// ---- parsers (pure) -----------------------------------------------------------

// One ARP-cache text line: the first IPv4 address and the first MAC (pairs
// joined by ":" or "-") anywhere in the line; the MAC upper-cased with colons.
// Absent when either is missing or the MAC is the broadcast or all-zero
// address (the latter marks an unresolved entry).
std::optional<std::pair<QString, QString>> parse_arp_cache_line(const QString& line);
// `arp -a` output as Windows prints it; a later line for an IP replaces an
// earlier one.
ArpCacheMap parse_arp_a_output(const QString& text);
// /proc/net/arp text: complete entries only (flag 0x2), never the all-zero MAC.
ArpCacheMap parse_proc_net_arp(const QString& text);
// Reads a /proc/net/arp-format file; empty when unreadable.
ArpCacheMap read_proc_net_arp(const QString& path);

}  // namespace kestrovan::scan
