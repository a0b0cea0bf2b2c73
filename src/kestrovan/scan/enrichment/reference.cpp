#include "kestrovan/scan/enrichment/reference.h"

#include <atomic>
#include <mutex>

#include "kestrovan/paths.h"

namespace kestrovan::scan {

QString ReferencePaths::ports_yaml() const { return join_path(data_dir, QStringLiteral("protocol_ports.yaml")); }
QString ReferencePaths::fingerprints_json() const {
    return join_path(data_dir, QStringLiteral("device_fingerprints.json"));
}
QString ReferencePaths::oui_db() const { return join_path(data_dir, QStringLiteral("manuf")); }

std::unique_ptr<const ReferenceData> ReferenceData::load(const ReferencePaths& paths) {
    auto data = std::make_unique<ReferenceData>();
    data->paths = paths;
    // Fixed order; each reader opens its file by itself and falls back alone.
    data->ports.quick_tcp_ports = _load_quick_tcp_ports(paths.ports_yaml());
    data->fingerprints.categories = _load_fingerprints(paths.fingerprints_json());
    data->fingerprints.label_rules = _load_label_rules(paths.fingerprints_json());
    data->ports.distinctive = _build_distinctive_ports(paths.ports_yaml());
    data->ports.port_names = _build_port_names(paths.ports_yaml());
    data->vendors = VendorLookup(paths.oui_db(), paths.default_manuf);
    data->fingerprints.index();
    return data;
}

std::unique_ptr<const ReferenceData> ReferenceData::load(const QString& data_dir) {
    ReferencePaths paths;
    paths.data_dir = data_dir;
    return load(paths);
}

namespace {

std::mutex g_load_mutex;
std::atomic<const ReferenceData*> g_data{nullptr};

// Kept for the life of the process; never replaced once set.
const ReferenceData* load_locked(const QString& data_dir) {
    static std::unique_ptr<const ReferenceData> owner;
    owner = ReferenceData::load(data_dir);
    g_data.store(owner.get(), std::memory_order_release);
    return owner.get();
}

}  // namespace

const ReferenceData& reference_data() {
    if (const ReferenceData* d = g_data.load(std::memory_order_acquire)) return *d;
    std::lock_guard lock(g_load_mutex);
    if (const ReferenceData* d = g_data.load(std::memory_order_acquire)) return *d;
    return *load_locked(bundled_data_dir());
}

bool init_reference_data(const QString& data_dir) {
    std::lock_guard lock(g_load_mutex);
    if (g_data.load(std::memory_order_acquire)) return false;
    load_locked(data_dir);
    return true;
}

}  // namespace kestrovan::scan
