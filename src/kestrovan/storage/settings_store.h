// Text and boolean settings in the profile database's app_settings table,
// the key names of the scan and interface options, and the time-out parser.
//
// Threads: any thread may call any method; one lock per object serialises the
// statements on its own connection. Nothing is cached, so a value committed
// through one object is read by every other object on the same file.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <QString>

#include "kestrovan/storage/db.h"

namespace kestrovan::storage {

inline const QString SCAN_SUBNET = QStringLiteral("scan.subnet");
inline const QString SCAN_TIMEOUT_MS = QStringLiteral("scan.timeout_ms");
inline const QString SCAN_QUICK_PORTS = QStringLiteral("scan.quick_ports");
inline const QString STARTUP_LAUNCH = QStringLiteral("startup.launch");
inline const QString UI_LANGUAGE = QStringLiteral("ui.language");

inline constexpr int SCAN_TIMEOUT_DEFAULT_MS = 1000;
inline constexpr int SCAN_TIMEOUT_MIN_MS = 100;
inline constexpr int SCAN_TIMEOUT_MAX_MS = 10000;

// Reads a stored or typed time-out: a decimal number (any script's digits,
// optional sign, fraction and exponent; the infinity and NaN words) cut
// toward zero and clamped to 100..10000; infinities clamp to the bounds.
// Absent, empty, non-numeric or NaN text gives `default_ms` unchanged.
int parse_timeout_ms(const std::optional<QString>& value, int default_ms = SCAN_TIMEOUT_DEFAULT_MS);

// A stored flag: "1" true, "0" false; absent or any other text (a value of
// another type) reads as `default_value`.
bool read_flag(const std::optional<QString>& value, bool default_value);

// A bounded read found the store's lock still held at its deadline.
class LockTimeoutError : public std::runtime_error {
public:
    LockTimeoutError() : std::runtime_error("settings store lock not acquired in time") {}
};

class SettingsStore final {
public:
    // Absent path: default_db_path(). Raises StoreUnavailableError.
    explicit SettingsStore(std::optional<QString> db_path = std::nullopt);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    std::optional<QString> get(const QString& key);
    // As get(), waiting for the lock only until `deadline`; raises
    // LockTimeoutError when it is still held then. For paths that must not
    // hang on a lock another thread holds (a crash report).
    std::optional<QString> get(const QString& key, std::chrono::steady_clock::time_point deadline);
    // Upsert, committed before it returns. Raises SqliteError.
    void set(const QString& key, const QString& value);
    // True exactly when the stored text is "1"; `default_value` when unset.
    bool get_bool(const QString& key, bool default_value = false);
    bool get_bool(const QString& key, bool default_value, std::chrono::steady_clock::time_point deadline);
    void set_bool(const QString& key, bool value);
    void close();

    const QString& path() const { return _path; }

private:
    void _init_db(Connection& conn);
    std::optional<QString> _select(const QString& key);

    friend struct SettingsStoreTestAccess;  // tests hold the lock to simulate a stuck thread

    QString _path;
    std::timed_mutex _lock;
    Connection _conn;
};

}  // namespace kestrovan::storage
