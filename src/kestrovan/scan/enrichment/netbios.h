// NetBIOS node-status query: asks a host for its name table on UDP port 137 and
// picks the workstation name. The query runs on the scan task loop.
#pragma once

#include <QString>

#include "kestrovan/scan/enrichment/netbios_wire.h"
#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

// Sends the request to `ip`:137 over a connected UDP socket and reads one reply
// for at most `timeout` seconds (at least 0.001). A host that reports the port
// unreachable ends it at once. "" for a non-IPv4 `ip` (nothing sent), silence,
// any socket error, a reply from elsewhere or one without a workstation name.
Task<QString> _netbios_query(QString ip, double timeout);

}  // namespace kestrovan::scan
