/*
 * Freezes a finished scan into its network, addresses and details, and answers from that which
 * addresses are in use. The live network info comes in with each query and is merged into a copy
 * by taken_set(), so the record stays as the scan left it. taken_ips_for() answers for a whole
 * network, ip_status_for() for a single address.
 */
#include "kestrovan/ui/scan/completed_scan.h"

#include <exception>

#include <QStringList>

namespace kestrovan::ui {
namespace {

const QString DETAIL_SEPARATOR = QStringLiteral(" \u00b7 ");
const QString PLACEHOLDER = QString(QChar(0x2014));

std::optional<scan::Ipv4Network> read_network(const QString& text) {
    // A parser exception becomes an empty result, so freeze() and taken_ips_for() can treat
    // unreadable text as no network.
    try {
        return scan::parse_subnet(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A dash marks a missing value and must not enter the taken set as if it were an address.
bool is_live_address(const QString& value) { return !value.isEmpty() && value != PLACEHOLDER; }

}  // namespace

std::optional<CompletedScanRecord> CompletedScanRecord::freeze(const QString& subnet,
                                                               const std::vector<DeviceRef>& devices) {
    const auto network = read_network(subnet);
    if (!network) return std::nullopt;
    CompletedScanRecord record;
    record._network = *network;
    for (const DeviceRef& device : devices) {
        // The first device on an address supplies its detail; later ones on the same address are
        // ignored.
        if (device->ip.isEmpty() || record._addresses.contains(device->ip)) continue;
        record._addresses.insert(device->ip);
        record._details.insert(device->ip, scan_detail_of(*device));
    }
    return record;
}

QString scan_detail_of(const DeviceEntry& device) {
    QStringList parts;
    if (!device.vendor.isEmpty()) parts << device.vendor;
    if (!device.hostname.isEmpty()) parts << device.hostname;
    return parts.join(DETAIL_SEPARATOR);
}

QSet<QString> taken_set(const CompletedScanRecord& record, const MaybeNetworkInfo& live) {
    QSet<QString> taken = record.addresses();
    if (live) {
        if (is_live_address(live->gateway)) taken.insert(live->gateway);
        if (is_live_address(live->ip)) taken.insert(live->ip);
    }
    return taken;
}

std::optional<QSet<QString>> taken_ips_for(const std::optional<CompletedScanRecord>& record,
                                           const MaybeNetworkInfo& live, const QString& cidr) {
    if (!record) return std::nullopt;
    const auto asked = read_network(cidr);
    // Networks are compared as parsed values. No result means unknown, which differs from a set
    // without the address.
    if (!asked || *asked != record->network()) return std::nullopt;
    return taken_set(*record, live);
}

IpStatus ip_status_for(const std::optional<CompletedScanRecord>& record, const MaybeNetworkInfo& live,
                       const QString& ip) {
    IpStatus status;
    if (!record) return status;
    const auto address = scan::parse_ipv4(ip);
    if (!address) return status;
    const scan::Ipv4Network& net = record->network();
    if ((*address & net.netmask()) != net.network) return status;
    status.subnet_covered = true;
    if (net.prefix_len <= 30) {
        if (*address == net.network) status.reserved = IpStatus::Reserved::network;
        else if (*address == net.broadcast()) status.reserved = IpStatus::Reserved::broadcast;
    }
    // Leaving here with subnet_covered set but taken_known untouched means the scan covered the
    // address and neither it nor the live info lists it.
    if (!taken_set(*record, live).contains(ip)) return status;
    status.taken_known = true;
    status.detail = record->detail(ip);
    // The role is a fallback for an address without vendor and hostname; gateway wins if both
    // match.
    if (status.detail.isEmpty() && live) {
        if (ip == live->gateway) status.detail = QStringLiteral("gateway");
        else if (ip == live->ip) status.detail = QStringLiteral("this device");
    }
    return status;
}

}  // namespace kestrovan::ui
