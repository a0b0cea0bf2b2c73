/*
 * Carries devices over from one scan to the next in two steps. prior_devices_for_launch lists the
 * table's identified rows as key and record pairs, and merge_last_seen later compares them with
 * the new scan's rows and picks out the absent ones. The pairs refer to the table's own records,
 * so what the second step changes shows wherever a record is still held.
 */
#include "kestrovan/ui/scan/last_seen.h"

#include <exception>

#include <QHash>
#include <QSet>

#include "kestrovan/scan/subnet.h"

namespace kestrovan::ui {
namespace {

bool has_mac(const DeviceEntry& e) { return e.mac && !e.mac->isEmpty(); }

// Turns a parse error into nullopt, which inside() takes as no limit.
std::optional<scan::Ipv4Network> read_network(const QString& text) {
    try {
        return scan::parse_subnet(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Compares the bits under the netmask: with network 0x0A000100 and mask 0xFFFFFF00, 0x0A000105 is
// inside and 0x0A000205 is not. Given a network, an address that does not parse is outside.
bool inside(const std::optional<scan::Ipv4Network>& net, const QString& ip) {
    if (!net) return true;
    const std::optional<std::uint32_t> address = scan::parse_ipv4(ip);
    return address && (*address & net->netmask()) == net->network;
}

}  // namespace

PriorDevices prior_devices_for_launch(const std::vector<DeviceRef>& rows, const RowsOrigin& origin,
                                      const std::optional<std::int64_t>& launch_site) {
    PriorDevices prior;
    if (!origin.scanned || origin.site_id != launch_site) return prior;
    // Maps a key to its slot in prior: rows keyed A, B, A give A with the third row's record, then
    // B.
    QHash<QString, std::size_t> position;
    for (const DeviceRef& row : rows) {
        if (row->ip.isEmpty() && !has_mac(*row)) continue;
        const QString key = row->row_key();
        if (const auto it = position.constFind(key); it != position.cend()) {
            prior[*it].second = row;
            continue;
        }
        position.insert(key, prior.size());
        prior.emplace_back(key, row);
    }
    return prior;
}

std::vector<DeviceRef> merge_last_seen(const PriorDevices& prior, const std::vector<DeviceRef>& live,
                                       const QString& scanned_subnet) {
    std::vector<DeviceRef> readded;
    if (prior.empty()) return readded;
    const std::optional<scan::Ipv4Network> scanned = read_network(scanned_subnet);
    QSet<QString> live_macs;
    QSet<QString> live_ips;
    // Kept apart because a prior record with a MAC may match by IP only a live row that has none;
    // a live row with a different MAC is another device on that address.
    QSet<QString> live_ips_macless;
    live_macs.reserve(static_cast<qsizetype>(live.size()));
    live_ips.reserve(static_cast<qsizetype>(live.size()));
    for (const DeviceRef& row : live) {
        live_ips.insert(row->ip);
        if (has_mac(*row)) live_macs.insert(*row->mac);
        else live_ips_macless.insert(row->ip);
    }
    for (const auto& [key, entry] : prior) {
        if (!inside(scanned, entry->ip)) continue;
        const bool present = has_mac(*entry)
                                 ? (live_macs.contains(*entry->mac) || live_ips_macless.contains(entry->ip))
                                 : live_ips.contains(entry->ip);
        if (present) continue;
        entry->status = entry->status == status::CONFLICT ? status::CONFLICT : status::OFFLINE;
        entry->latency_ms.reset();
        entry->ports.clear();
        readded.push_back(entry);
    }
    return readded;
}

}  // namespace kestrovan::ui
