// Holds a settings store's lock from a test, as a thread stuck inside a
// statement would.
#pragma once

#include <mutex>

#include "kestrovan/storage/settings_store.h"

namespace kestrovan::storage {

struct SettingsStoreTestAccess {
    static std::timed_mutex& lock(SettingsStore& store) { return store._lock; }
};

}  // namespace kestrovan::storage
