// The usage-event spool: cap, ids, stamps, retention and closing.
#include <algorithm>

#include <string>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "kestrovan/telemetry/store.h"
#include "../storage/storage_test_util.h"
#include "support/scoped_env.h"

namespace kestrovan::telemetry {
namespace {

using storage::testing::at_utc;
using storage::testing::RawDb;
using storage::testing::TempFolder;

// Row order is kept, so back() on the rows and on the ids means the same event. No rows gives an
// empty list, which delete_events accepts.
std::vector<std::int64_t> ids_of(const std::vector<EventRow>& rows) {
    std::vector<std::int64_t> ids;
    for (const EventRow& r : rows) ids.push_back(r.id);
    return ids;
}

TEST(TelemetryStore, OpensInTheDataFolderAndKeepsRows) {
    QTemporaryDir appdata;
    // The default constructor takes its folder from LOCALAPPDATA, so the variable has to point at
    // the temporary folder before the first TelemetryStore is built.
    test::ScopedEnv env("LOCALAPPDATA", appdata.path().toStdString());
    {
        // The inner block destroys this store before the next one opens, so the rows read below
        // must come from the file and not from memory.
        TelemetryStore store;
        EXPECT_EQ(store.path(), appdata.path() + QStringLiteral("/Kestrovan/telemetry.db"));
        EXPECT_TRUE(store.pending_events().empty());
        store.add_event(QStringLiteral("app_launched"));
        store.add_event(QStringLiteral("scan_completed"), QStringLiteral("1-10"));
    }
    TelemetryStore again;
    const auto rows = again.pending_events();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, QStringLiteral("app_launched"));
    // QString compares null and empty as equal, so either passes for an event added without a
    // bucket.
    EXPECT_EQ(rows[0].bucket, QString());
    EXPECT_EQ(rows[1].bucket, QStringLiteral("1-10"));
    RawDb raw(again.path());
    // SQLite records WAL mode in the database file itself, which is why a separate connection can
    // see it.
    EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
    // sqlite_master keeps the text of the CREATE statement, so even a change of spacing in the
    // schema fails here.
    EXPECT_EQ(raw.scalar("SELECT sql FROM sqlite_master WHERE name = 'events'"),
              "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
              "bucket TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL)");
}

TEST(TelemetryStore, CapKeepsTheNewestThousandAndIdsKeepRising) {
    TempFolder tmp;
    TelemetryStore store(tmp.path(QStringLiteral("t.db")));
    {  // events 0..998 in one transaction; 999 and 1000 go through add_event
        RawDb raw(store.path());
        raw.exec("BEGIN");
        // The insert names no bucket, so the column default '' fills it.
        for (int i = 0; i < 999; ++i)
            raw.exec("INSERT INTO events (name, created_at) VALUES ('e" + std::to_string(i) +
                     "', '2026-01-01T00:00:00+00:00')");
        raw.exec("COMMIT");
    }
    // 999 rows plus this one make exactly 1000. The cap is reached but not passed, so e0 must
    // still be there.
    store.add_event(QStringLiteral("e999"));
    EXPECT_EQ(store.pending_events().size(), 1000u);
    EXPECT_EQ(store.pending_events().front().name, QStringLiteral("e0"));
    // Row 1001 pushes out the oldest, leaving e1 to e1000.
    store.add_event(QStringLiteral("e1000"));
    auto rows = store.pending_events();
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows.front().name, QStringLiteral("e1"));
    EXPECT_EQ(rows.back().name, QStringLiteral("e1000"));
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.id < b.id; }));

    const std::int64_t highest = rows.back().id;
    // With the table empty, a plain INTEGER PRIMARY KEY would start again at 1. AUTOINCREMENT
    // remembers the highest id ever used, so a late delete by id can't hit a newer event.
    store.delete_events(ids_of(rows));
    EXPECT_TRUE(store.pending_events().empty());
    store.delete_events({highest + 5, -1});  // missing ids are ignored
    store.add_event(QStringLiteral("next"));
    rows = store.pending_events();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(rows[0].id, highest);
}

TEST(TelemetryStore, StampsAndRetention) {
    TempFolder tmp;
    TelemetryStore store(tmp.path(QStringLiteral("t.db")));
    // A whole second is written without a fraction; 5 microseconds, as in the next check, give the
    // six digits .000005.
    EXPECT_EQ(TelemetryStore::_stamp(at_utc(2025, 8, 31, 10, 0, 0)), QStringLiteral("2025-08-31T10:00:00+00:00"));
    EXPECT_EQ(TelemetryStore::_stamp(at_utc(2025, 3, 1, 12, 0, 0, 5)),
              QStringLiteral("2025-03-01T12:00:00.000005+00:00"));

    // Six months before 2025-08-31 10:00 is 2025-02-28 10:00, as February has no 31st. "old" lies
    // one microsecond before that cutoff and "edge" exactly on it; only "old" may go.
    store.add_event(QStringLiteral("old"), {}, at_utc(2025, 2, 28, 9, 59, 59, 999999));
    store.add_event(QStringLiteral("edge"), {}, at_utc(2025, 2, 28, 10, 0, 0));
    store.add_event(QStringLiteral("new"), {}, at_utc(2025, 8, 31, 9, 0, 0));
    store.add_event(QStringLiteral("now"));
    RawDb raw(store.path());
    EXPECT_EQ(raw.scalar("SELECT created_at FROM events WHERE name = 'old'"), "2025-02-28T09:59:59.999999+00:00");
    // A missing row becomes an empty string, which then fails the suffix check with a readable
    // message.
    const std::string now_stamp = raw.scalar("SELECT created_at FROM events WHERE name = 'now'").value_or("");
    EXPECT_TRUE(now_stamp.ends_with("+00:00")) << now_stamp;

    const auto at = at_utc(2025, 8, 31, 10, 0, 0);
    EXPECT_EQ(store.retention_cleanup(at), 1);
    EXPECT_EQ(store.retention_cleanup(at), 0);
    std::vector<QString> names;
    for (const EventRow& r : store.pending_events()) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("edge"), QStringLiteral("new"), QStringLiteral("now")}));
    // Zero months puts the cutoff at `at` itself, so "edge" and "new" go.
    EXPECT_EQ(store.retention_cleanup(at, 0), 2);  // everything before `at`; "now" is later
}

// The day is clamped to the length of the target month: 2024-08-31 minus 6 would be February 31
// and becomes February 29. 2100 is no leap year but 2000 is. Negative counts move forward:
// 2025-11-30 minus -14 would be 2027-01-30.
TEST(TelemetryStore, SubtractMonthsClampsTheDay) {
    const struct {
        int y;
        unsigned m, d;
        int months;
        int wy;
        unsigned wm, wd;
    } cases[] = {
        {2024, 8, 31, 6, 2024, 2, 29}, {2100, 8, 31, 6, 2100, 2, 28}, {2000, 8, 31, 6, 2000, 2, 29},
        {2025, 3, 31, 1, 2025, 2, 28}, {2025, 1, 15, 6, 2024, 7, 15}, {2025, 12, 31, 6, 2025, 6, 30},
        {2025, 1, 31, -1, 2025, 2, 28}, {2024, 2, 29, 12, 2023, 2, 28}, {2025, 1, 1, 25, 2022, 12, 1},
        {2025, 11, 30, -14, 2027, 1, 30}, {2025, 5, 5, 0, 2025, 5, 5},
    };
    // The time of day, down to the 16 microseconds, must come through unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(_subtract_months(at_utc(c.y, c.m, c.d, 13, 14, 15, 16), c.months),
                  at_utc(c.wy, c.wm, c.wd, 13, 14, 15, 16))
            << c.y << "-" << c.m << "-" << c.d << " minus " << c.months;
}

TEST(TelemetryStore, ClosedStoreAndUnopenablePath) {
    TempFolder tmp;
    TelemetryStore store(tmp.path(QStringLiteral("t.db")));
    store.add_event(QStringLiteral("x"));
    store.close();
    // An empty list needs no database work, so it passes even after close(), while a single id
    // throws.
    EXPECT_NO_THROW(store.delete_events({}));
    EXPECT_THROW(store.delete_events({1}), storage::SqliteError);
    EXPECT_THROW(store.add_event(QStringLiteral("y")), storage::SqliteError);
    EXPECT_THROW(store.pending_events(), storage::SqliteError);
    EXPECT_THROW(store.retention_cleanup(), storage::SqliteError);

    // A folder where the file should be, a file where a folder should be, and garbage.
    QDir(tmp.dir.path()).mkdir(QStringLiteral("dir.db"));
    QFile blocker(tmp.path(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFile garbage(tmp.path(QStringLiteral("garbage.db")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // SQLite checks a file's header on first use and not on opening, so the constructor has to
    // touch the database to report garbage.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    for (const char* name : {"dir.db", "file/t.db", "garbage.db"})
        EXPECT_THROW(TelemetryStore(tmp.path(QLatin1String(name))), storage::StoreUnavailableError) << name;
}

}  // namespace
}  // namespace kestrovan::telemetry
