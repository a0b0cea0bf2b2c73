// The real discovery tiers, enrichment and host facilities behind the seams of
// run_scan and ScanWorker. Called on the scan loop's thread.
#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "kestrovan/models.h"
#include "kestrovan/scan/core/pipeline.h"
#include "kestrovan/scan/core/types.h"
#include "kestrovan/scan/loop.h"

namespace kestrovan::scan::defaults {

Task<std::vector<Discovered>> discover_sendarp(QString cidr, IsCancelled is_cancelled, double ping_timeout,
                                               OnHost on_host);
Task<std::vector<Discovered>> discover_arp(QString cidr, IsCancelled is_cancelled, double ping_timeout,
                                           OnHost on_host);
Task<std::vector<Discovered>> discover_tcp(QStringList hosts, IsCancelled is_cancelled, double ping_timeout,
                                           OnHost on_host);

// enrich_host with status "online".
Task<DeviceEntry> enrich(QString ip, std::optional<QString> mac, std::optional<int> ttl,
                         std::optional<double> latency_ms, bool check_ports);
// The partial record streamed at discovery.
DeviceEntry discovery_entry(const QString& ip, const std::optional<QString>& mac);

std::optional<QString> get_local_ip();
QString get_local_subnet();
QString scan_mode();
bool has_npcap();
IpMacMap local_ip_macs();

}  // namespace kestrovan::scan::defaults
