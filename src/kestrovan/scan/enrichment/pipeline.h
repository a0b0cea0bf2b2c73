// The enrichment of one answering host: the light record streamed at
// discovery, and the full record (vendor, name, open ports, OS hint, type
// label) that replaces it. Runs on the scan task loop.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "kestrovan/models.h"
#include "kestrovan/scan/enrichment/names.h"
#include "kestrovan/scan/enrichment/reference.h"
#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

// The partial record: status "online", `ip`, `mac`, the OUI vendor, no name, no
// latency, `enriched` false. In-memory only; never raises.
DeviceEntry discovery_entry(const QString& ip, const std::optional<QString>& mac);
DeviceEntry discovery_entry(const ReferenceData& data, const QString& ip, const std::optional<QString>& mac);

// What enrich_host does on the network; the defaults are resolve_hostname(ip)
// and tcp_port_check(ip) with their own default time-outs.
struct EnrichSteps {
    std::function<Task<ResolvedName>(QString ip)> resolve_hostname;
    std::function<Task<std::vector<int>>(QString ip)> tcp_port_check;
    const ReferenceData* data = nullptr;  // null: the process-wide tables
};
EnrichSteps default_enrich_steps();

// The full record; `status`, `ip`, `mac` and `latency_ms` exactly as passed,
// `label_confirmed` false. Names and ports run at the same time (ports only when
// `check_ports`). Catches nothing: a failing step's error reaches the caller.
Task<DeviceEntry> enrich_host(QString ip, std::optional<QString> mac, QString status = QStringLiteral("online"),
                              std::optional<int> ttl = std::nullopt, std::optional<double> latency_ms = std::nullopt,
                              bool check_ports = true);
Task<DeviceEntry> enrich_host(QString ip, std::optional<QString> mac, QString status, std::optional<int> ttl,
                              std::optional<double> latency_ms, bool check_ports, EnrichSteps steps);

}  // namespace kestrovan::scan
