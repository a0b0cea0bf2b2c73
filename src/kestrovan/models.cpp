#include "kestrovan/models.h"

#include <map>

namespace kestrovan {

QString row_key(const QString& ip, const std::optional<QString>& mac) {
    return (mac && !mac->isEmpty()) ? *mac : ip;
}

QString DeviceEntry::row_key() const { return kestrovan::row_key(ip, mac); }

std::set<QString> duplicate_ip_conflicts(const std::vector<DeviceEntry>& entries) {
    std::map<QString, std::set<QString>> macs_by_ip;
    for (const auto& e : entries)
        if (e.mac) macs_by_ip[e.ip].insert(*e.mac);
    std::set<QString> out;
    for (const auto& [ip, macs] : macs_by_ip)
        if (macs.size() >= 2) out.insert(ip);
    return out;
}

void register_metatypes() {
    qRegisterMetaType<DeviceEntry>("kestrovan::DeviceEntry");
    qRegisterMetaType<ScanResult>("kestrovan::ScanResult");
}

}  // namespace kestrovan
