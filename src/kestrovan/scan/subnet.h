// Subnet math over one strict IPv4 grammar: four decimal octets without leading
// zeros, optionally "/" and a prefix length, a netmask or a host mask; host
// bits are cleared. Plain functions, no shared state, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kestrovan::scan {

inline const QString FALLBACK = QStringLiteral("192.168.1.0/24");

// A parsed network: address with host bits cleared, prefix length 0..32.
struct Ipv4Network {
    std::uint32_t network = 0;
    int prefix_len = 0;

    std::uint32_t netmask() const;
    std::uint32_t broadcast() const;
    std::uint64_t num_addresses() const;
    QString text() const;  // "10.4.7.0/24"
    bool operator==(const Ipv4Network&) const = default;
};

// Strict dotted-quad parse; absent outside the grammar.
std::optional<std::uint32_t> parse_ipv4(const QString& text);
QString ipv4_text(std::uint32_t address);
// Parses subnet text; raises ValueError outside the grammar.
Ipv4Network parse_subnet(const QString& cidr);

struct SubnetSummary {
    QString network;
    QString netmask;
    QString cidr;  // "/24": the prefix only
    QString broadcast;
    QString first_host;
    QString last_host;
    QString usable;  // max(addresses - 2, 1), decimal
    // The seven keys in order: network, netmask, cidr, broadcast, first_host,
    // last_host, usable.
    QList<std::pair<QString, QString>> items() const;
    bool operator==(const SubnetSummary&) const = default;
};

// This host's outbound IPv4 address (UDP connect to 8.8.8.8:80, which sends
// nothing), or absent after a WARNING. Never raises.
std::optional<QString> get_local_ip();
// The /24 around get_local_ip(), or FALLBACK. Never raises.
QString get_local_subnet();
// The host range in ascending order; ValueError outside the grammar or for a
// prefix shorter than /20 (checked before any enumeration).
QStringList hosts_in_subnet(const QString& cidr);
// Computed arithmetically, any prefix /0 to /32; ValueError outside the grammar.
SubnetSummary subnet_summary(const QString& cidr);
// Host addresses not in `seen` (exact text), ascending, stopping once the
// result holds `limit` (at least one when any is free); ValueError as for
// hosts_in_subnet, with its own size message.
QStringList free_ips(const QString& cidr, const QSet<QString>& seen, int limit = 60);

namespace detail {
// The OS query behind get_local_ip: the source address the routing table picks
// for 8.8.8.8; throws std::exception with the error text on failure.
using OutboundAddressQuery = std::function<QString()>;
QString outbound_ipv4_address();
// Test seam: replaces the query; an empty function restores the real one.
void set_outbound_address_query(OutboundAddressQuery query);
}  // namespace detail

}  // namespace kestrovan::scan
