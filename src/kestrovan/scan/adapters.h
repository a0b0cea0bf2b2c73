// The host's own adapters: up IPv4 addresses with their real subnets, the
// host's own MACs, the default scan subnet, and the "This network" record.
//
// No state and no lock; records are immutable values. `list_adapters` and
// `default_subnet` send nothing and may run on the GUI thread; `network_info`
// blocks on probes and runs only on pooled worker threads.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>

namespace kestrovan::scan {

// One IPv4 address of one up adapter.
struct Adapter {
    QString name;
    QString ip;
    QString cidr;     // network/prefix, host bits cleared
    QString netmask;  // as the enumeration reported it, or "255.255.255.0"
    QString mac;      // upper case, separators as reported; empty when none
    bool operator==(const Adapter&) const = default;
};

// One address of an interface as the enumeration reports it.
struct IfAddress {
    enum class Family { IPv4, Link, Other };
    Family family = Family::Other;
    QString address;
    std::optional<QString> netmask;
};
struct InterfaceAddresses {
    QString name;
    std::vector<IfAddress> addresses;
};

// The platform's interface enumeration. Each call may throw std::exception
// with a readable text.
class InterfaceEnumerator {
public:
    virtual ~InterfaceEnumerator() = default;
    virtual QString facility_name() const = 0;  // begins the warnings
    virtual void load() = 0;
    // Up flag per interface name; a name may be missing.
    virtual QHash<QString, bool> states() = 0;
    // Interfaces in a stable order, each with its addresses in order.
    virtual std::vector<InterfaceAddresses> addresses() = 0;
    virtual bool has_link_family() const { return true; }
};

// The Linux enumerator: getifaddrs; up means IFF_UP and IFF_RUNNING.
std::shared_ptr<InterfaceEnumerator> system_interface_enumerator();
// Test seam: replaces the enumerator for every caller; null restores the
// system one. Returns the previous one.
std::shared_ptr<InterfaceEnumerator> set_interface_enumerator(std::shared_ptr<InterfaceEnumerator> enumerator);

// Up, non-loopback, non-link-local IPv4 addresses in enumeration order; the
// records on `default_cidr` first (stable). Empty after one WARNING when the
// enumeration fails.
QList<Adapter> list_adapters(const std::optional<QString>& default_cidr = std::nullopt);
// Own IPv4 address -> MAC with ":" separators, upper case.
QHash<QString, QString> local_ip_macs();
// The subnet of the adapter holding the outbound address; else the first up
// adapter's subnet; else get_local_subnet().
QString default_subnet();

// The "This network" card's record; "—" marks an unknown value.
struct NetworkInfo {
    QString adapter;
    QString ip;
    QString cidr;
    QString netmask;
    QString mac;
    QString gateway;
    QString dns;
    QString mode;
    bool operator==(const NetworkInfo&) const = default;
};
inline const QString UNKNOWN = QString(QChar(0x2014));

// Describes the adapter of the outbound address (else the first listed one);
// absent when no adapter is listed, without running any probe. Blocks.
std::optional<NetworkInfo> network_info();

}  // namespace kestrovan::scan
