// The normal discovery tier ("sendarp"): every host runs its own pipeline (OS
// ping, then a per-IP ARP request through the OS, then emit), so each row is
// streamed the moment its MAC is known. Runs on the scan loop's thread.
#pragma once

#include <vector>

#include <QString>

#include "kestrovan/scan/core/fallback_tiers.h"
#include "kestrovan/scan/core/types.h"
#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

// Pings under 50 permits and resolves under 20, never holding both; returns the
// kept hosts in host-address order. Without a per-IP resolver it logs
// "Per-IP ARP resolver unavailable (%s); falling back" and returns the raw
// sweep tier's list (elevated, with the capture library) or else the ping and
// ARP-cache tier's.
Task<std::vector<Discovered>> discover_via_sendarp(QString cidr, IsCancelled is_cancelled, double ping_timeout = 1.0,
                                                   OnHost on_host = {}, DiscoverySeams seams = {});

}  // namespace kestrovan::scan
