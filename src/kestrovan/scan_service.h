// ScanService: the one factory through which the application starts scans.
// Every worker it builds carries the store-backed authorization gate and the
// label store's look-up.
//
// Threads: created and called on the GUI thread; the provider and the label
// store it wires into a worker are also called on that worker's thread (both
// lock around every statement).
#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "kestrovan/scan/engine.h"
#include "kestrovan/storage/auth_provider.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/settings_store.h"

namespace kestrovan {

class ScanService final {
public:
    // Named arguments only: ScanService({.labels = store}).
    struct Stores {
        std::shared_ptr<storage::SettingsStore> settings;  // absent: the provider opens its own
        std::shared_ptr<storage::LabelStore> labels;       // absent: a new LabelStore() on the default file
    };

    // Raises storage::StoreUnavailableError when a store cannot be opened.
    // Raises the process's soft open-file limit to its hard one (the
    // application makes its one service at start-up).
    explicit ScanService(Stores stores = {});
    ScanService(const ScanService&) = delete;
    ScanService& operator=(const ScanService&) = delete;

    // The shared label store, the same object every time.
    const std::shared_ptr<storage::LabelStore>& labels() const { return _labels; }
    const std::shared_ptr<storage::StoreAuthorizationProvider>& authorization() const { return _auth; }

    bool is_authorized();
    void record_acknowledgment();

    // An idle worker carrying the gate and the label look-up; the caller
    // connects it and starts it. Owned by `parent`, or by the caller without one.
    scan::ScanWorker* create_worker(std::optional<QString> subnet = std::nullopt, QObject* parent = nullptr,
                                    bool quick_ports = true, int timeout_ms = 1000);

private:
    std::shared_ptr<storage::StoreAuthorizationProvider> _auth;
    std::shared_ptr<storage::LabelStore> _labels;
};

}  // namespace kestrovan
