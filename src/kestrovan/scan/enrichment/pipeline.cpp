#include "kestrovan/scan/enrichment/pipeline.h"

#include <memory>

#include "kestrovan/scan/enrichment/classify.h"
#include "kestrovan/scan/enrichment/port_check.h"

// GCC 12 at -O2 misreads asio's coroutine frame allocator (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kestrovan::scan {

DeviceEntry discovery_entry(const ReferenceData& data, const QString& ip, const std::optional<QString>& mac) {
    DeviceEntry e(QStringLiteral("online"), ip, mac, vendor_for_mac(data.vendors, mac), QString(), std::nullopt);
    e.enriched = false;
    return e;
}

DeviceEntry discovery_entry(const QString& ip, const std::optional<QString>& mac) {
    return discovery_entry(reference_data(), ip, mac);
}

EnrichSteps default_enrich_steps() {
    return EnrichSteps{
        [](QString ip) { return resolve_hostname(std::move(ip)); },
        [](QString ip) { return tcp_port_check(std::move(ip)); },
        nullptr,
    };
}

Task<DeviceEntry> enrich_host(QString ip, std::optional<QString> mac, QString status, std::optional<int> ttl,
                              std::optional<double> latency_ms, bool check_ports) {
    co_return co_await enrich_host(std::move(ip), std::move(mac), std::move(status), ttl, latency_ms, check_ports,
                                   default_enrich_steps());
}

Task<DeviceEntry> enrich_host(QString ip, std::optional<QString> mac, QString status, std::optional<int> ttl,
                              std::optional<double> latency_ms, bool check_ports, EnrichSteps steps) {
    const ReferenceData& data = steps.data ? *steps.data : reference_data();
    const QString vendor = vendor_for_mac(data.vendors, mac);

    // Shared with the two steps: when one fails, the wait ends at once and the
    // other runs on to its end on the loop.
    struct Found {
        ResolvedName name;
        std::vector<int> ports;
    };
    auto found = std::make_shared<Found>();
    if (check_ports) {
        std::vector<Task<void>> both;
        both.push_back([](auto resolve, QString ip, std::shared_ptr<Found> f) -> Task<void> {
            f->name = co_await resolve(std::move(ip));
        }(steps.resolve_hostname, ip, found));
        both.push_back([](auto check, QString ip, std::shared_ptr<Found> f) -> Task<void> {
            f->ports = co_await check(std::move(ip));
        }(steps.tcp_port_check, ip, found));
        co_await gather(std::move(both));
    } else {
        found->name = co_await steps.resolve_hostname(ip);
    }

    const QString os_hint = ttl ? ttl_to_os(*ttl) : QString();
    const DeviceType type = classify_device(data, found->ports, vendor, found->name.name, os_hint);

    DeviceEntry e(std::move(status), std::move(ip), std::move(mac), vendor, found->name.name, latency_ms);
    e.os_hint = os_hint_is_meaningful(type.label) ? os_hint : QString();
    e.label = type.label;
    e.label_confirmed = false;  // enrichment only suggests
    e.ports = found->ports;
    e.name_source = found->name.source;
    e.label_source = type.source;
    co_return e;
}

}  // namespace kestrovan::scan
