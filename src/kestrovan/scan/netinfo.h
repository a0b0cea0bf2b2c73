// Adapter details from the OS: gateway, DNS servers and DHCP state of one
// chosen adapter, read from rtnetlink and the resolver configuration.
//
// Blocking; no shared mutable state apart from the test seams, which are
// guarded. Called from pooled worker threads through the probes.
#pragma once

#include <functional>
#include <optional>
#include <set>

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrovan::scan {

struct AdapterDetails {
    QString name;
    std::optional<QString> ip;       // first IPv4 address
    std::optional<QString> gateway;  // default route's gateway on this link
    QStringList dns;                 // IPv4 servers in configured order
    bool dhcp = false;               // the address has a finite lifetime
    int if_type = 0;                 // IANA interface type
    bool oper_up = false;
    bool operator==(const AdapterDetails&) const = default;
};

// IANA interface types used here.
inline constexpr int IF_TYPE_OTHER = 1;
inline constexpr int IF_TYPE_ETHERNET_CSMACD = 6;
inline constexpr int IF_TYPE_PPP = 23;
inline constexpr int IF_TYPE_SOFTWARE_LOOPBACK = 24;
inline constexpr int IF_TYPE_IEEE80211 = 71;
inline constexpr int IF_TYPE_TUNNEL = 131;

using AdaptersFn = std::function<QList<AdapterDetails>()>;

// Every adapter the kernel reports, in interface-index order, unfiltered;
// empty on any failure (one DEBUG line). Never raises.
QList<AdapterDetails> system_adapters();
// Test seam: replaces the enumerator behind get_adapter_details; an empty
// function restores system_adapters. Returns the previous one.
AdaptersFn set_adapters_fn(AdaptersFn fn);

// With `ip`: the qualifying adapter whose first IPv4 address is `ip`, else
// absent. Without: the outbound address's adapter, else the first with a
// gateway, else the first. Qualifying: up, not loopback/tunnel/PPP, with a
// first IPv4 address outside 169.254/16.
std::optional<AdapterDetails> get_adapter_details(const std::optional<QString>& ip = std::nullopt);
// get_local_ip(), absent on any failure.
std::optional<QString> _safe_local_ip();

// Where DNS servers are read from (test seam; defaults are the system paths).
struct DnsConfigPaths {
    QString networkd_links_dir = QStringLiteral("/run/systemd/netif/links");      // per link: DNS=
    QString resolved_links_dir = QStringLiteral("/run/systemd/resolve/netif");    // per link: SERVERS=
    QString resolved_conf = QStringLiteral("/run/systemd/resolve/resolv.conf");   // resolved's upstreams
    QString resolv_conf = QStringLiteral("/etc/resolv.conf");
    QString nmcli_program = QStringLiteral("/usr/bin/nmcli");
    QString networkmanager_run_dir = QStringLiteral("/run/NetworkManager");
};
DnsConfigPaths set_dns_config_paths(DnsConfigPaths paths);

// IPv4 addresses of the "nameserver" lines of a resolv.conf text, in order.
QStringList parse_resolv_conf_nameservers(const QString& text);

}  // namespace kestrovan::scan
