// Store-backed authorization provider.
#include "kestrovan/storage/auth_provider.h"

namespace kestrovan::storage {

// Keeps the authorization as one settings key: is_authorized only tests that a value exists, and
// record_acknowledgment stores the injected clock's time. A null store is replaced by a new one.
StoreAuthorizationProvider::StoreAuthorizationProvider(std::shared_ptr<SettingsStore> settings, Clock clock)
    : _settings(settings ? std::move(settings) : std::make_shared<SettingsStore>()), _clock(std::move(clock)) {}

bool StoreAuthorizationProvider::is_authorized() { return _settings->get(ACK_KEY).has_value(); }

void StoreAuthorizationProvider::record_acknowledgment() { _settings->set(ACK_KEY, utc_timestamp(_clock())); }

}  // namespace kestrovan::storage
