#include "kestrovan/models.h"

#include <map>

namespace kestrovan {

QString row_key(const QString& ip, const std::optional<QString>& mac) {
    return (mac && !mac->isEmpty()) ? *mac : ip;
}

QString DeviceEntry::row_key() const { return kestrovan::row_key(ip, mac); }

namespace {

// The conflict rule over any sequence; `entry_of` gives the record of an element.
template <typename Seq, typename Get>
std::set<QString> conflicts_of(const Seq& entries, Get entry_of) {
    std::map<QString, std::set<QString>> macs_by_ip;
    for (const auto& element : entries) {
        const DeviceEntry& e = entry_of(element);
        if (e.mac) macs_by_ip[e.ip].insert(*e.mac);
    }
    std::set<QString> out;
    for (const auto& [ip, macs] : macs_by_ip)
        if (macs.size() >= 2) out.insert(ip);
    return out;
}

}  // namespace

std::set<QString> duplicate_ip_conflicts(const std::vector<DeviceEntry>& entries) {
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
