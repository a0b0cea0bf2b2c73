// Reverse multicast DNS wire format: the PTR query and the reply parser. Pure
// functions, safe on any thread.
#pragma once

#include <optional>
#include <utility>

#include <QByteArray>
#include <QString>

namespace kestrovan::scan {

// "20.1.168.192.in-addr.arpa" for "192.168.1.20"; none for anything but strict IPv4.
std::optional<QString> _reverse_name(const QString& ip);

// The PTR query (ID 0, no flags, QCLASS 0x8001) for the reverse name of `ip`;
// empty for anything but strict IPv4.
QByteArray _mdns_ptr_query(const QString& ip);

// Decodes the name at `offset`: the dotted labels (invalid UTF-8 as U+FFFD) and
// the offset after the name where it started. At most 128 steps, labels and
// pointer jumps together; never reads past the end.
std::pair<QString, qsizetype> _read_dns_name(const QByteArray& data, qsizetype offset);

// The target of the first PTR answer whose owner name is `owner` (compared
// without letter case or trailing dots), trailing dots removed; "" when there is
// none or the datagram is malformed. Never throws.
QString _parse_mdns_ptr(const QByteArray& data, const QString& owner);

}  // namespace kestrovan::scan
