// Paths of the enrichment fixtures and a loader for them.
#pragma once

#include <memory>

#include <QString>

#include "kestrovan/scan/enrichment/reference.h"

namespace kestrovan::test {

inline QString enrichment_fixture(const char* name) {
    return QStringLiteral(KESTROVAN_TEST_DATA_DIR "/enrichment/") + QString::fromUtf8(name);
}

// Loads a fixture folder; the OUI reader's default file is pointed at nothing so
// that the machine's own copy never leaks into a test.
inline std::unique_ptr<const scan::ReferenceData> load_fixture(const QString& dir) {
    scan::ReferencePaths paths;
    paths.data_dir = dir;
    paths.default_manuf = dir + QStringLiteral("/no-default-manuf");
    return scan::ReferenceData::load(paths);
}

}  // namespace kestrovan::test
