#include "kestrovan/scan/core/pipeline_defaults.h"

#include <utility>

#include "kestrovan/scan/adapters.h"
#include "kestrovan/scan/core/fallback_tiers.h"
#include "kestrovan/scan/core/sendarp_tier.h"
#include "kestrovan/scan/enrichment/pipeline.h"
#include "kestrovan/scan/privileges.h"
#include "kestrovan/scan/subnet.h"

namespace kestrovan::scan::defaults {

Task<std::vector<Discovered>> discover_sendarp(QString cidr, IsCancelled is_cancelled, double ping_timeout,
                                               OnHost on_host) {
    return discover_via_sendarp(std::move(cidr), std::move(is_cancelled), ping_timeout, std::move(on_host));
}

Task<std::vector<Discovered>> discover_arp(QString cidr, IsCancelled is_cancelled, double ping_timeout,
                                           OnHost on_host) {
    return discover_via_arp(std::move(cidr), std::move(is_cancelled), ping_timeout, std::move(on_host));
}

Task<std::vector<Discovered>> discover_tcp(QStringList hosts, IsCancelled is_cancelled, double ping_timeout,
                                           OnHost on_host) {
    return discover_via_tcp(std::move(hosts), std::move(is_cancelled), ping_timeout, std::move(on_host));
}

Task<DeviceEntry> enrich(QString ip, std::optional<QString> mac, std::optional<int> ttl,
                         std::optional<double> latency_ms, bool check_ports) {
    return enrich_host(std::move(ip), std::move(mac), QStringLiteral("online"), ttl, latency_ms, check_ports);
}

DeviceEntry discovery_entry(const QString& ip, const std::optional<QString>& mac) {
    return scan::discovery_entry(ip, mac);
}

std::optional<QString> get_local_ip() { return scan::get_local_ip(); }
QString get_local_subnet() { return scan::get_local_subnet(); }
QString scan_mode() { return scan::scan_mode(); }
bool has_npcap() { return scan::has_npcap(); }

IpMacMap local_ip_macs() {
    IpMacMap out;
    const auto macs = scan::local_ip_macs();
    for (auto it = macs.cbegin(); it != macs.cend(); ++it) out.emplace(it.key(), it.value());
    return out;
}

}  // namespace kestrovan::scan::defaults
