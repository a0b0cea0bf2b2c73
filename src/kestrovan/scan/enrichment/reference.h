// The reference data of enrichment, loaded once into one immutable object and
// read without locks afterwards from any thread.
#pragma once

#include <memory>

#include <QString>

#include "kestrovan/scan/enrichment/fingerprints.h"
#include "kestrovan/scan/enrichment/mac.h"
#include "kestrovan/scan/enrichment/ports.h"

namespace kestrovan::scan {

struct ReferencePaths {
    QString data_dir;
    // The OUI reader's own default file, used when data_dir has no "manuf".
    QString default_manuf = ManufDatabase::default_path();

    QString ports_yaml() const;         // protocol_ports.yaml
    QString fingerprints_json() const;  // device_fingerprints.json
    QString oui_db() const;             // manuf
};

struct ReferenceData {
    ReferencePaths paths;
    PortCatalogue ports;
    Fingerprints fingerprints;
    VendorLookup vendors;

    // Reads every table in the fixed order, each falling back on its own with
    // its warning on "kestrovan.scan.enrichment". Never raises.
    static std::unique_ptr<const ReferenceData> load(const ReferencePaths& paths);
    static std::unique_ptr<const ReferenceData> load(const QString& data_dir);
};

// The process-wide tables: loaded on first use from bundled_data_dir(), or
// from the folder given to init_reference_data before that. Thread-safe.
const ReferenceData& reference_data();
// Loads the process-wide tables from `data_dir` unless they are loaded
// already; answers whether this call loaded them.
bool init_reference_data(const QString& data_dir);

}  // namespace kestrovan::scan
