/*
 * Keeps usage events in one SQLite table until they are deleted by id, trimmed by count or swept
 * by age. Reading hands out copies of the rows, whose ids a caller later passes back for deletion.
 * After construction, each operation takes the store's mutex before it touches the connection;
 * transactions are declared after the guard, so they end before it is released.
 */
#include "kestrovan/telemetry/store.h"

#include <sqlite3.h>

#include "kestrovan/paths.h"

namespace kestrovan::telemetry {

namespace {

unsigned last_day(int year, unsigned month) {
    if (month == 2) return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    return 31;
}

}  // namespace

TimePoint _subtract_months(TimePoint when, int months) {
    using namespace std::chrono;
    const auto day_start = floor<days>(when);
    const auto time_of_day = when - day_start;
    const year_month_day ymd{day_start};
    // Months counted from January of the starting year: March minus 6 gives 2 - 6 = -4. Division
    // truncates toward zero, so the negative side is rounded down by hand: -((4 + 11) / 12) = -1,
    // the year before, and -4 + 12 + 1 = 9, September.
    const long long index = static_cast<long long>(static_cast<unsigned>(ymd.month())) - 1 - months;
    const long long year_shift = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const int y = static_cast<int>(ymd.year()) + static_cast<int>(year_shift);
    const unsigned m = static_cast<unsigned>(index - year_shift * 12) + 1;
    // 31 August 2024 minus 6 months becomes 29 February 2024.
    const unsigned d = std::min(static_cast<unsigned>(ymd.day()), last_day(y, m));
    return sys_days{year{y} / month{m} / day{d}} + time_of_day;
}

TelemetryStore::TelemetryStore(std::optional<QString> db_path)
    : _path(db_path ? *db_path : join_path(user_data_dir(QStringLiteral("Kestrovan")), QLatin1String(SPOOL_FILENAME))) {
    // _conn is assigned only once open_db returns, so the callback must work on the connection it
    // is handed.
    _conn = storage::open_db(_path, [this](storage::Connection& conn) { _init_db(conn); });
}

void TelemetryStore::_init_db(storage::Connection& conn) {
    const std::lock_guard guard(_lock);
    // AUTOINCREMENT never reuses an id, so a delayed delete_events cannot hit a newer row.
    conn.exec(
        "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
        "bucket TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL)");
    conn.commit();
}

QString TelemetryStore::_stamp(std::optional<TimePoint> now) {
    return storage::utc_timestamp(now ? *now : std::chrono::system_clock::now());
}

void TelemetryStore::add_event(const QString& name, const QString& bucket, std::optional<TimePoint> now) {
    const QString stamp = _stamp(now);
    const std::lock_guard guard(_lock);
    storage::WriteTransaction tx(_conn);
    _conn.prepare("INSERT INTO events (name, bucket, created_at) VALUES (?, ?, ?)")
        .bind_text(1, name)
        .bind_text(2, bucket)
        .bind_text(3, stamp)
        .run();
    // Newest is judged by id and not by stamp, so a clock set back does not drop fresh events.
    _conn.prepare("DELETE FROM events WHERE id NOT IN (SELECT id FROM events ORDER BY id DESC LIMIT ?)")
        .bind_int(1, EVENT_CAP)
        .run();
    tx.commit();
}

std::vector<EventRow> TelemetryStore::pending_events() {
    std::vector<EventRow> rows;
    {
        const std::lock_guard guard(_lock);
        storage::Statement st = _conn.prepare("SELECT id, name, bucket FROM events ORDER BY id ASC");
        while (st.step())
            rows.push_back({st.int64(0).value_or(0), st.text(1).value_or(QString()), st.text(2).value_or(QString())});
    }
    return rows;
}

void TelemetryStore::delete_events(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return;
    const std::lock_guard guard(_lock);
    storage::WriteTransaction tx(_conn);
    storage::Statement st = _conn.prepare("DELETE FROM events WHERE id = ?");
    for (const std::int64_t id : ids) {
        st.bind_int(1, id);
        st.run();
        // SQLite rejects a new binding on a stepped statement until it is reset.
        st.reset();
    }
    tx.commit();
}

int TelemetryStore::retention_cleanup(std::optional<TimePoint> now, int months) {
    const QString cutoff = _stamp(_subtract_months(now ? *now : std::chrono::system_clock::now(), months));
    const std::lock_guard guard(_lock);
    storage::WriteTransaction tx(_conn);
    // Compares text, so it relies on stamps sorting in time order; a row stamped exactly at the
    // cutoff stays.
    _conn.prepare("DELETE FROM events WHERE created_at < ?").bind_text(1, cutoff).run();
    // Gives the count of the latest completed statement, so it must be read before anything else
    // changes rows on this connection.
    const int removed = sqlite3_changes(_conn.handle());
    tx.commit();
    return removed > 0 ? removed : 0;
}

void TelemetryStore::close() {
    const std::lock_guard guard(_lock);
    _conn.close();
}

}  // namespace kestrovan::telemetry
