// NetBIOS node-status wire format: the request and the reply parser. Pure
// functions, safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestrovan::scan {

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

}  // namespace kestrovan::scan
