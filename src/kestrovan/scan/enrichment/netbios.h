// NetBIOS node-status query: asks a host for its name table on UDP port 137 and
// picks the workstation name. The wire functions are pure and safe on any
// thread; the query runs on the scan task loop.
#pragma once

#include <QByteArray>
#include <QString>

#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

inline constexpr int _NETBIOS_PORT = 137;

// First-level encoding (RFC 1001) of `name`: 16 bytes, NUL padded, non-ASCII as
// '?', each byte as two letters A..P. Always 32 bytes.
QByteArray _encode_netbios_name(const QString& name);

// The 50-byte node-status request for "*", transaction ID 0.
QByteArray _netbios_query_packet();

// Offset just after the name at `offset` (pointers are not followed); at most
// 128 items. May lie past the end of `data`: the caller checks.
qsizetype _skip_dns_name(const QByteArray& data, qsizetype offset);

// The workstation name of a node-status response: the first UNIQUE entry with
// suffix 0x00 and a non-empty cleaned name; "" otherwise. Never throws.
QString _parse_netbios_response(const QByteArray& data);

// Sends the request to `ip`:137 over a connected UDP socket and reads one reply
// for at most `timeout` seconds (at least 0.001). A host that reports the port
// unreachable ends it at once. "" for a non-IPv4 `ip` (nothing sent), silence,
// any socket error, a reply from elsewhere or one without a workstation name.
Task<QString> _netbios_query(QString ip, double timeout);

}  // namespace kestrovan::scan
