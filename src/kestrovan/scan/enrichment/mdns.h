// Reverse multicast DNS look-up: asks 224.0.0.251:5353 for the PTR record of a
// host's reverse name, with the unicast-response bit, from an ephemeral port.
// The query runs on the scan task loop.
#pragma once

#include <QString>

#include "kestrovan/scan/enrichment/mdns_wire.h"
#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

// Sends one query out of the adapter whose subnet holds `ip` (the routing table
// decides when none does) and listens for at most `timeout` seconds after the
// send. "" for non-IPv4 `ip` (nothing sent), silence or any socket error.
Task<QString> _reverse_mdns_query(QString ip, double timeout);

}  // namespace kestrovan::scan
