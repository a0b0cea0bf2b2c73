#include "kestrovan/scan_service.h"

#include <utility>

#include "kestrovan/scan/descriptors.h"

namespace kestrovan {

ScanService::ScanService(Stores stores)
    : _auth(std::make_shared<storage::StoreAuthorizationProvider>(std::move(stores.settings))),
      _labels(stores.labels ? std::move(stores.labels) : std::make_shared<storage::LabelStore>()) {
    // Made once at start-up: every later scan gets the whole open-file budget the system allows.
    scan::raise_open_file_limit();
}

bool ScanService::is_authorized() { return _auth->is_authorized(); }

void ScanService::record_acknowledgment() { _auth->record_acknowledgment(); }

scan::ScanWorker* ScanService::create_worker(std::optional<QString> subnet, QObject* parent, bool quick_ports,
                                             int timeout_ms) {
    // The store's own get, read at the moment each host is labelled.
    std::shared_ptr<storage::LabelStore> labels = _labels;
    scan::LabelLookup lookup = [labels](const QString& mac) { return labels->get(mac); };
    return new scan::ScanWorker(std::move(subnet), parent, _auth, std::move(lookup), quick_ports, timeout_ms);
}

}  // namespace kestrovan
