/*
 * Derives row keys, finds IPs claimed by several MACs, copies shared records and registers the
 * types with Qt. Both duplicate_ip_conflicts overloads run the same template and differ only in
 * how they reach the record.
 */
#include "kestrovan/models.h"

#include <map>

#include <QHash>

namespace kestrovan {

QString row_key(const QString& ip, const std::optional<QString>& mac) {
    return (mac && !mac->isEmpty()) ? *mac : ip;
}

// The qualified name is needed: inside the class scope, plain row_key would find this member
// instead of the free function.
QString DeviceEntry::row_key() const { return kestrovan::row_key(ip, mac); }

namespace {

// The conflict rule over any sequence; `entry_of` gives the record of an
// element. An IP is in conflict once a MAC other than its first one claims it.
template <typename Seq, typename Get>
std::set<QString> conflicts_of(const Seq& entries, Get entry_of) {
    // The first MAC seen for an IP is never replaced. MACs A, A, B on one IP report it at B, and
    // the set absorbs further hits.
    QHash<QString, QString> first_mac;
    first_mac.reserve(static_cast<qsizetype>(entries.size()));
    std::set<QString> out;
    for (const auto& element : entries) {
        const DeviceEntry& e = entry_of(element);
        if (!e.mac) continue;
        const auto it = first_mac.constFind(e.ip);
        if (it == first_mac.cend()) first_mac.insert(e.ip, *e.mac);
        else if (*it != *e.mac) out.insert(e.ip);
    }
    return out;
}

}  // namespace

std::set<QString> duplicate_ip_conflicts(const std::vector<DeviceEntry>& entries) {
    // The explicit reference return type avoids copying each record.
    return conflicts_of(entries, [](const DeviceEntry& e) -> const DeviceEntry& { return e; });
}

std::set<QString> duplicate_ip_conflicts(const std::vector<DeviceRef>& entries) {
    return conflicts_of(entries, [](const DeviceRef& e) -> const DeviceEntry& { return *e; });
}

std::vector<DeviceEntry> values(const std::vector<DeviceRef>& refs) {
    std::vector<DeviceEntry> out;
    out.reserve(refs.size());
    for (const auto& r : refs) out.push_back(*r);
    return out;
}

void register_metatypes() {
    qRegisterMetaType<DeviceEntry>("kestrovan::DeviceEntry");
    qRegisterMetaType<ScanResult>("kestrovan::ScanResult");
}

}  // namespace kestrovan
