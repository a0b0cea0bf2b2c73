// Plain records that the scan engine produces and every other layer reads.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QMetaType>
#include <QString>

namespace kestrovan {

namespace status {
inline const QString ONLINE = QStringLiteral("online");
inline const QString WARNING = QStringLiteral("warning");
inline const QString CONFLICT = QStringLiteral("conflict");
inline const QString OFFLINE = QStringLiteral("offline");
}  // namespace status

// One discovered host. Built on the scan thread, handed to the GUI thread by
// value through queued signals; after that only the GUI thread changes it.
struct DeviceEntry {
    QString status;
    QString ip;
    std::optional<QString> mac;  // "AA:BB:CC:DD:EE:FF"; absent when not learnt
    QString vendor;
    QString hostname;
    std::optional<double> latency_ms;
    QString os_hint;
    QString label;
    bool label_confirmed = false;
    std::vector<int> ports;
    std::optional<QString> name_source;   // "mdns", "netbios", "rdns"
    std::optional<QString> label_source;  // classifier signal
    bool enriched = true;

    DeviceEntry() = default;
    DeviceEntry(QString status_, QString ip_, std::optional<QString> mac_, QString vendor_, QString hostname_,
                std::optional<double> latency_ms_)
        : status(std::move(status_)),
          ip(std::move(ip_)),
          mac(std::move(mac_)),
          vendor(std::move(vendor_)),
          hostname(std::move(hostname_)),
          latency_ms(latency_ms_) {}

    // MAC when present and not empty, else the IP.
    QString row_key() const;

    bool operator==(const DeviceEntry&) const = default;
};

// A record shared between the device table and its readers (snapshot save,
// CSV export, drawer, label edits). Made and changed on the GUI thread only;
// never null.
using DeviceRef = std::shared_ptr<DeviceEntry>;

// Row key of a host given by its parts: the MAC when present and not empty, else the IP.
QString row_key(const QString& ip, const std::optional<QString>& mac);

struct ScanResult {
    std::vector<DeviceEntry> devices;
    QString mode;
    bool npcap_missing = false;
    QString cidr;
    int hosts_scanned = 0;
    int conflicts = 0;

    bool operator==(const ScanResult&) const = default;
};

// IPs claimed by two or more distinct MAC texts (exact comparison); MAC-less
// entries never take part. Pure and read-only.
std::set<QString> duplicate_ip_conflicts(const std::vector<DeviceEntry>& entries);
std::set<QString> duplicate_ip_conflicts(const std::vector<DeviceRef>& entries);

// Copies of shared records, in order, for the stores and the CSV exporter.
std::vector<DeviceEntry> values(const std::vector<DeviceRef>& refs);

// Registers the records for queued signals; safe to call more than once.
void register_metatypes();

}  // namespace kestrovan

Q_DECLARE_METATYPE(kestrovan::DeviceEntry)
Q_DECLARE_METATYPE(kestrovan::ScanResult)
