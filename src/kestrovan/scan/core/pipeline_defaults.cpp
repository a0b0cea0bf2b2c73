#include "kestrovan/scan/core/pipeline_defaults.h"

#include <stdexcept>

#include "kestrovan/scan/privileges.h"
#include "kestrovan/scan/subnet.h"

namespace kestrovan::scan::defaults {

namespace {
[[noreturn]] void not_wired(const char* what) {
    throw std::logic_error(std::string("scan pipeline default not wired: ") + what);
}
}  // namespace

Task<std::vector<Discovered>> discover_sendarp(QString, IsCancelled, double, OnHost) {
    not_wired("discover_via_sendarp");
    co_return std::vector<Discovered>{};
}

Task<std::vector<Discovered>> discover_arp(QString, IsCancelled, double, OnHost) {
    not_wired("discover_via_arp");
    co_return std::vector<Discovered>{};
}

Task<std::vector<Discovered>> discover_tcp(QStringList, IsCancelled, double, OnHost) {
    not_wired("discover_via_tcp");
    co_return std::vector<Discovered>{};
}

Task<DeviceEntry> enrich(QString, std::optional<QString>, std::optional<int>, std::optional<double>, bool) {
    not_wired("enrich_host");
    co_return DeviceEntry{};
}

DeviceEntry discovery_entry(const QString& ip, const std::optional<QString>& mac) {
    DeviceEntry e(QStringLiteral("online"), ip, mac, QString(), QString(), std::nullopt);
    e.enriched = false;
    return e;
}

std::optional<QString> get_local_ip() { return scan::get_local_ip(); }
QString get_local_subnet() { return scan::get_local_subnet(); }
QString scan_mode() { return scan::scan_mode(); }
bool has_npcap() { return scan::has_npcap(); }

IpMacMap local_ip_macs() { not_wired("local_ip_macs"); }

}  // namespace kestrovan::scan::defaults
