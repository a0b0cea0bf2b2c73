// The local spool of usage events: "telemetry.db" in the per-user data
// folder, never the profile database. Bounded to the newest 1000 rows and
// swept of rows older than six months at start-up. Knows nothing of consent.
//
// Threads: any thread; one mutex per store serialises every operation on its
// one connection (the GUI thread records, the telemetry thread deletes).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

#include "kestrovan/storage/db.h"

namespace kestrovan::telemetry {

inline constexpr int EVENT_CAP = 1000;
inline constexpr int RETENTION_MONTHS = 6;
inline constexpr const char* SPOOL_FILENAME = "telemetry.db";

using TimePoint = std::chrono::system_clock::time_point;

// One pending row, as the usage flush reads it.
struct EventRow {
    std::int64_t id = 0;
    QString name;
    QString bucket;
    bool operator==(const EventRow&) const = default;
};

// `when` moved back by `months` calendar months (forward when negative), the
// day clamped to the target month's length; the time of day is kept.
TimePoint _subtract_months(TimePoint when, int months);

class TelemetryStore final {
public:
    // Absent path: user_data_dir("Kestrovan") joined with "telemetry.db".
    // Creates the folder and the table; raises StoreUnavailableError when the
    // file cannot be opened or is not a database.
    explicit TelemetryStore(std::optional<QString> db_path = std::nullopt);
    TelemetryStore(const TelemetryStore&) = delete;
    TelemetryStore& operator=(const TelemetryStore&) = delete;

    // Records one event stamped `now` (the current UTC time when absent), then
    // drops every row but the newest 1000, in one transaction.
    void add_event(const QString& name, const QString& bucket = QString(), std::optional<TimePoint> now = std::nullopt);
    // Every row, oldest first.
    std::vector<EventRow> pending_events();
    // Deletes these ids (missing ones are ignored); an empty list touches nothing.
    void delete_events(const std::vector<std::int64_t>& ids);
    // Deletes rows stamped before `now` minus `months`; returns how many.
    int retention_cleanup(std::optional<TimePoint> now = std::nullopt, int months = RETENTION_MONTHS);
    // Closes the connection; every later operation raises SqliteError.
    void close();

    const QString& path() const { return _path; }

    // The stamp text of `now`, or of the current UTC time when absent.
    static QString _stamp(std::optional<TimePoint> now);

private:
    void _init_db(storage::Connection& conn);

    QString _path;
    std::mutex _lock;
    storage::Connection _conn;
};

}  // namespace kestrovan::telemetry
