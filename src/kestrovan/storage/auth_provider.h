// The scan-authorization gate kept in the profile database as the UTC time
// of the latest acknowledgment under "scan_authorization".
//
// Threads: is_authorized() from the GUI and scan threads, record_acknowledgment()
// from the GUI thread; the settings store's lock serialises both.
#pragma once

#include <memory>

#include "kestrovan/authorization.h"
#include "kestrovan/storage/db.h"
#include "kestrovan/storage/settings_store.h"

namespace kestrovan::storage {

inline const QString ACK_KEY = QStringLiteral("scan_authorization");

class StoreAuthorizationProvider final : public AuthorizationProvider {
public:
    // Without a store it opens its own SettingsStore on the default database
    // (raises StoreUnavailableError); with one it opens nothing.
    explicit StoreAuthorizationProvider(std::shared_ptr<SettingsStore> settings = nullptr, Clock clock = system_now);

    // True when the key holds any value, the empty text included.
    bool is_authorized() override;
    // Stores the current UTC time stamp, replacing an earlier one.
    void record_acknowledgment() override;

    SettingsStore& settings() { return *_settings; }

private:
    std::shared_ptr<SettingsStore> _settings;
    Clock _clock;
};

}  // namespace kestrovan::storage
