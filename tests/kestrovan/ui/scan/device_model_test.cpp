// Rows, keys and notifications of the device table model.
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "kestrovan/ui/scan/device_model.h"

namespace kestrovan::ui {
namespace {

// Feeds records to DeviceTableModel and checks the resulting rows, the stored records and the
// exact signals sent. A record is keyed by its MAC, or by its IP when it has none: an upsert
// replaces the row its key names or appends a new one, while add_device always appends and gives
// the key to the new row. Spies turns signals into short lines, and each take empties the record,
// so signals from setup must be taken or precede the Spies object before a test compares them.
const QString M1 = "AA:BB:CC:DD:EE:01", M2 = "AA:BB:CC:DD:EE:02", M3 = "AA:BB:CC:DD:EE:03";

// Makes an online record with no hostname or latency. Each call returns a separate object, which
// lets tests tell two equal-looking records apart by pointer.
DeviceRef dev(const char* ip, std::optional<QString> mac, const char* vendor = "") {
    return std::make_shared<DeviceEntry>(status::ONLINE, QString::fromLatin1(ip), std::move(mac),
                                         QString::fromLatin1(vendor), QString(), std::nullopt);
}

// Every notification the model can send, drained as readable lines.
struct Spies {
    // Recording starts here, so a test that builds its rows first does not see their insertions.
    explicit Spies(DeviceTableModel& m)
        : inserted(&m, &QAbstractItemModel::rowsInserted),
          removed(&m, &QAbstractItemModel::rowsRemoved),
          moved(&m, &QAbstractItemModel::rowsMoved),
          changed(&m, &QAbstractItemModel::dataChanged),
          about_to_reset(&m, &QAbstractItemModel::modelAboutToBeReset),
          reset(&m, &QAbstractItemModel::modelReset),
          layout(&m, &QAbstractItemModel::layoutChanged),
          header(&m, &QAbstractItemModel::headerDataChanged) {}

    // Lines are grouped by kind, not by the order in which signals arrived: insertions, changes,
    // resets, then headers. A comparison therefore proves which signals were sent and how often,
    // but not how different kinds interleaved.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (const auto& a : inserted)
            out.push_back("inserted " + std::to_string(a[1].toInt()) + ".." + std::to_string(a[2].toInt()));
        for (const auto& a : changed) {
            // The corners are written as row,column, so "changed 2,0..2,8" means all nine columns
            // of row 2.
            const auto tl = a[0].toModelIndex(), br = a[1].toModelIndex();
            std::string line = "changed " + std::to_string(tl.row()) + "," + std::to_string(tl.column()) + ".." +
                               std::to_string(br.row()) + "," + std::to_string(br.column());
            // An empty role list tells views that all roles may have changed. A narrower list is
            // marked so that it fails the comparison.
            if (!a[2].value<QList<int>>().isEmpty()) line += " with roles";
            out.push_back(line);
        }
        for (int i = 0; i < about_to_reset.size(); ++i) out.push_back("about to reset");
        for (int i = 0; i < reset.size(); ++i) out.push_back("reset");
        // The first number is the orientation, where 1 is horizontal; the other two are the first
        // and last section.
        for (const auto& a : header)
            out.push_back("header " + std::to_string(a[0].toInt()) + " " + std::to_string(a[1].toInt()) + ".." +
                          std::to_string(a[2].toInt()));
        // No test expects a removal, a move or a layout change, so each such signal adds a line
        // that breaks the comparison.
        for (int i = 0; i < removed.size() + moved.size() + layout.size(); ++i) out.push_back("unexpected");
        // Without this, the next take would report the same signals again.
        for (QSignalSpy* s : {&inserted, &removed, &moved, &changed, &about_to_reset, &reset, &layout, &header})
            s->clear();
        return out;
    }

    QSignalSpy inserted, removed, moved, changed, about_to_reset, reset, layout, header;
};

using Lines = std::vector<std::string>;

TEST(DeviceTableModel, StaysConsistentWhileRowsStreamSettleAndClear) {
    DeviceTableModel m;
    // Checks the model's consistency as signals arrive and aborts on the first violation.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The second round refills a cleared table with the same keys, so a key left over from the
    // first would point at a row that no longer exists.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 6; ++i) {
            std::optional<QString> mac;
            // Odd rows get a MAC and even rows are keyed by IP, so both kinds of key stream
            // through. Row 1 gets the same address as M1.
            if (i % 2) mac = QString("AA:BB:CC:DD:EE:%1").arg(i, 2, 10, QChar('0'));
            DeviceEntry e(status::ONLINE, QString("10.0.0.%1").arg(i), mac, {}, {}, std::nullopt);
            e.enriched = false;
            m.on_discovered(e);
            m.on_discovered(e);  // a second answer replaces the row
        }
        for (int i = 0; i < 6; i += 2) {
            DeviceEntry e(status::ONLINE, QString("10.0.0.%1").arg(i), std::nullopt, "Vendor", "host", 3.0);
            m.on_device_found(e);
        }
        // This key was never discovered, so the result is dropped and adds no row.
        m.on_device_found(DeviceEntry(status::ONLINE, "10.9.9.9", std::nullopt, {}, {}, std::nullopt));
        // M1 already names row 1, but add_device appends anyway. The next line puts a second MAC
        // on the same IP, which is the single conflict counted below.
        m.add_device(dev("10.0.0.1", M1));
        m.add_device(dev("10.0.0.1", M2));
        m.update_device(0, dev("10.0.0.0", std::nullopt, "Other"));
        EXPECT_EQ(m.mark_conflicts(), 1);
        m.refresh_all();
        m.set_sort_indicator(COL_LATENCY);
        // Six streamed rows plus the two appended ones; repeated answers and the unknown device
        // added none.
        EXPECT_EQ(m.rowCount(), 8);
        m.clear();
        EXPECT_EQ(m.rowCount(), 0);
    }
}

TEST(DeviceTableModel, UpsertAppendsNewKeysAndReplacesKnownOnesInPlace) {
    DeviceTableModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Spies spies(m);
    m.upsert_device(dev("10.0.0.1", M1));
    m.upsert_device(dev("10.0.0.2", M2));
    EXPECT_EQ(spies.take(), (Lines{"inserted 0..0", "inserted 1..1"}));

    m.upsert_device(dev("10.0.0.3", M3));  // new key on a table of 2 rows
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(spies.take(), (Lines{"inserted 2..2"}));

    auto again = dev("10.0.0.3", M3, "Acme");
    m.upsert_device(again);  // same key: row 2, every role, every column
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(spies.take(), (Lines{"changed 2,0..2,8"}));
    // Compares pointers: the model keeps the very record it was given, not an equal copy.
    EXPECT_EQ(m.device_at(2), again);

    // M1 alone decides the match, so the new IP does not create a row.
    auto first = dev("10.0.0.9", M1, "Moved");
    m.upsert_device(first);  // key of row 0, even with another IP
    EXPECT_EQ(spies.take(), (Lines{"changed 0,0..0,8"}));
    EXPECT_EQ(m.device_at(0), first);
    EXPECT_EQ(m.rowCount(), 3);

    EXPECT_TRUE(m.update_device_if_present(dev("10.0.0.2", M2, "Enriched")));
    EXPECT_EQ(spies.take(), (Lines{"changed 1,0..1,8"}));
    EXPECT_EQ(m.device_at(1)->vendor, "Enriched");
}

TEST(DeviceTableModel, KeysAndConflictMarking) {
    struct Case {
        const char* name;
        std::vector<std::pair<DeviceRef, bool>> rows;  // record, appended unconditionally
        int rows_after;
        int conflicts;
        std::vector<QString> statuses_after;
    };
    const Case cases[] = {
        {"two MACs on one IP", {{dev("10.0.0.5", M1), false}, {dev("10.0.0.5", M2), false}}, 2, 1,
         {"conflict", "conflict"}},
        {"two MAC-less on one IP", {{dev("10.0.0.5", std::nullopt), false}, {dev("10.0.0.5", std::nullopt), false}}, 1,
         0, {"online"}},
        {"MAC and MAC-less on one IP", {{dev("10.0.0.5", M1), false}, {dev("10.0.0.5", std::nullopt), false}}, 2, 0,
         {"online", "online"}},
        {"one MAC added twice", {{dev("10.0.0.5", M1), true}, {dev("10.0.0.5", M1), true}}, 2, 0,
         {"online", "online"}},
        {"three and two MACs",
         {{dev("10.0.0.5", M1), false},
          {dev("10.0.0.5", M2), false},
          {dev("10.0.0.5", M3), false},
          {dev("10.0.0.5", std::nullopt), false},
          {dev("10.0.0.6", "AA:BB:CC:DD:EE:04"), false},
          {dev("10.0.0.6", "AA:BB:CC:DD:EE:05"), false},
          {dev("10.0.0.7", "AA:BB:CC:DD:EE:06"), false}},
         7, 2, {"conflict", "conflict", "conflict", "online", "conflict", "conflict", "online"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceTableModel m;
        // The unconditional route is needed for the doubled MAC, which an upsert would merge into
        // one row.
        for (const auto& [entry, add] : c.rows) add ? m.add_device(entry) : m.upsert_device(entry);
        ASSERT_EQ(m.rowCount(), c.rows_after);
        Spies spies(m);
        EXPECT_EQ(m.mark_conflicts(), c.conflicts);
        EXPECT_EQ(spies.take(), Lines{});  // silent: shown at the next refresh
        for (int r = 0; r < m.rowCount(); ++r) EXPECT_EQ(m.device_at(r)->status, c.statuses_after[size_t(r)]) << r;
    }
}

TEST(DeviceTableModel, MacLessRowsCollapseAndAnUpsertOfADoubledKeyReplacesTheLaterRow) {
    DeviceTableModel m;
    auto a = dev("10.0.0.5", std::nullopt, "first"), b = dev("10.0.0.5", std::nullopt, "second");
    m.upsert_device(a);
    // Without a MAC the shared IP is the key, so the second record takes over row 0.
    m.upsert_device(b);
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.device_at(0), b);

    DeviceTableModel twice;
    auto r0 = dev("10.0.0.5", M1, "r0"), r1 = dev("10.0.0.5", M1, "r1");
    twice.add_device(r0);
    twice.add_device(r1);
    Spies spies(twice);
    auto r2 = dev("10.0.0.5", M1, "r2");
    // Both rows carry this key, but the index remembers the one added last, so row 1 changes and
    // row 0 keeps its record.
    twice.upsert_device(r2);
    EXPECT_EQ(spies.take(), (Lines{"changed 1,0..1,8"}));
    EXPECT_EQ(twice.device_at(0), r0);
    EXPECT_EQ(twice.device_at(1), r2);
}

TEST(DeviceTableModel, AddDevicesIsOneInsertionWithAddDevicesKeys) {
    DeviceTableModel m;
    m.add_device(dev("10.0.0.1", M1));
    Spies spies(m);
    // The first and third records share a MAC, which puts a doubled key inside a single batch.
    auto a = dev("10.0.0.2", M2, "a"), b = dev("10.0.0.3", std::nullopt), c = dev("10.0.0.4", M2, "c");
    m.add_devices({a, b, c});
    // An empty batch must send nothing, since there is no row range to announce.
    m.add_devices({});
    EXPECT_EQ(spies.take(), (Lines{"inserted 1..3"}));
    ASSERT_EQ(m.rowCount(), 4);
    EXPECT_EQ(m.device_at(1), a);
    // As with add_device, the later row owns a doubled key.
    auto c2 = dev("10.0.0.4", M2, "c2");
    EXPECT_TRUE(m.update_device_if_present(c2));
    EXPECT_EQ(m.device_at(3), c2);
    EXPECT_EQ(m.device_at(1), a);
}

TEST(DeviceTableModel, LateEnrichmentIsDroppedSilently) {
    DeviceTableModel m;
    m.upsert_device(dev("10.0.0.1", M1));
    m.upsert_device(dev("10.0.0.2", std::nullopt));
    Spies spies(m);
    // Unlike an upsert, this call never appends: it returns false when the key is unknown.
    EXPECT_FALSE(m.update_device_if_present(dev("10.0.0.3", M3)));  // never upserted
    m.clear();
    // Discards the reset signals from clear, so the final comparison covers just the late results.
    spies.take();
    // Clearing must forget the keys along with the rows, whether they were a MAC or an IP.
    // Otherwise a result arriving late would be written to a row that is gone.
    EXPECT_FALSE(m.update_device_if_present(dev("10.0.0.1", M1)));
    EXPECT_FALSE(m.update_device_if_present(dev("10.0.0.2", std::nullopt)));
    m.on_device_found(DeviceEntry(status::ONLINE, "10.0.0.2", std::nullopt, {}, {}, std::nullopt));
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(spies.take(), Lines{});
}

TEST(DeviceTableModel, StreamingSlotsShareTheRecordTheyMake) {
    DeviceTableModel m;
    DeviceEntry found(status::ONLINE, "10.0.0.1", M1, {}, {}, std::nullopt);
    found.enriched = false;
    m.on_discovered(found);
    found.enriched = true;
    found.vendor = "Acme";
    m.on_device_found(found);
    ASSERT_EQ(m.rowCount(), 1);
    // Compares by value, because the slots take a plain entry and the model holds it in a shared
    // record of its own.
    EXPECT_EQ(*m.device_at(0), found);
    // This pointer leads to the model's own record, and data reads it on demand, so the edit shows
    // at once. Editing it sends no signal, however, so a view would need update_device or
    // refresh_all to repaint.
    const DeviceRef held = m.device_at(0);
    held->label = "Camera";  // a caller's edit shows through the model's record
    EXPECT_EQ(m.data(m.index(0, COL_LABEL)).toString(), "Camera");
}

TEST(DeviceTableModel, RefreshAllSettlesEveryRowWithOneNotification) {
    DeviceTableModel m;
    Spies spies(m);
    m.refresh_all();
    EXPECT_EQ(spies.take(), Lines{});  // empty: nothing

    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        auto e = dev(ip, std::nullopt);
        // Leaves each row pending, so refresh_all has something to settle.
        e->enriched = false;
        m.add_device(e);
    }
    spies.take();
    m.refresh_all();
    // One signal spans rows 0 to 2 instead of one signal per row.
    EXPECT_EQ(spies.take(), (Lines{"changed 0,0..2,8"}));
    for (const auto& d : m.all_devices()) EXPECT_TRUE(d->enriched);
    // A settled row with no hostname shows the blank text in place of the waiting ellipsis.
    EXPECT_EQ(m.data(m.index(1, COL_HOSTNAME)).toString(), BLANK_TEXT);
}

TEST(DeviceTableModel, ClearAlwaysResetsAndKeepsTheSortIndicator) {
    DeviceTableModel m;
    m.set_sort_indicator(COL_IP);
    Spies spies(m);
    // The reset pair is sent even when there is nothing to remove, so listeners can rely on it
    // after each clear.
    m.clear();  // already empty
    EXPECT_EQ(spies.take(), (Lines{"about to reset", "reset"}));
    m.add_device(dev("10.0.0.1", M1));
    m.clear();
    EXPECT_EQ(spies.take(), (Lines{"inserted 0..0", "about to reset", "reset"}));
    EXPECT_EQ(m.sort_indicator(), COL_IP);
    m.upsert_device(dev("10.0.0.1", M1));  // the old key is gone too
    EXPECT_EQ(m.rowCount(), 1);
}

TEST(DeviceTableModel, SortIndicatorNotifiesOnlyOnChange) {
    DeviceTableModel m;
    Spies spies(m);
    // The first call announces all nine sections and the repeated one is silent. Removing the
    // indicator follows the same rule.
    m.set_sort_indicator(3);
    m.set_sort_indicator(3);
    EXPECT_EQ(spies.take(), (Lines{"header 1 0..8"}));
    m.set_sort_indicator(std::nullopt);
    m.set_sort_indicator(std::nullopt);
    EXPECT_EQ(spies.take(), (Lines{"header 1 0..8"}));
    EXPECT_EQ(m.sort_indicator(), std::nullopt);
}

TEST(DeviceTableModel, UpdateWithAnotherKeyLeavesTheIndexOnTheOldKey) {
    DeviceTableModel m;
    m.upsert_device(dev("10.0.0.1", M1));
    m.upsert_device(dev("10.0.0.2", M2));
    Spies spies(m);
    // update_device swaps the record at a row but does not touch the key index. Row 0 now holds M3
    // while the index still maps M1 to it, so later upserts go by the old key.
    auto drifted = dev("10.0.0.1", M3, "new");
    m.update_device(0, drifted);
    EXPECT_EQ(spies.take(), (Lines{"changed 0,0..0,8"}));
    EXPECT_EQ(m.device_at(0), drifted);

    m.upsert_device(dev("10.0.0.1", M3));  // the new key is unknown: a new row
    EXPECT_EQ(spies.take(), (Lines{"inserted 2..2"}));
    auto old_key = dev("10.0.0.1", M1, "old");
    m.upsert_device(old_key);  // the old key still names row 0
    EXPECT_EQ(spies.take(), (Lines{"changed 0,0..0,8"}));
    EXPECT_EQ(m.device_at(0), old_key);
    EXPECT_EQ(m.rowCount(), 3);
}

TEST(DeviceTableModel, RowsOutsideTheTableThrowAndChangeNothing) {
    DeviceTableModel m;
    // Row 0 is already out of range while the table is empty.
    EXPECT_THROW(m.device_at(0), std::out_of_range);
    auto kept = dev("10.0.0.1", M1);
    m.upsert_device(kept);
    m.upsert_device(dev("10.0.0.2", M2));
    Spies spies(m);
    // Covers the values next to both ends of the valid range 0 to 1, then extremes where careless
    // row arithmetic would overflow.
    for (int row : {-1, -2, 2, 3, 1 << 30, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(m.device_at(row), std::out_of_range);
        // The range check has to come before the record is stored or a signal is sent, as the
        // comparisons after the loop confirm.
        EXPECT_THROW(m.update_device(row, dev("10.0.0.9", M3)), std::out_of_range);
    }
    EXPECT_EQ(spies.take(), Lines{});
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.device_at(0), kept);
    EXPECT_FALSE(m.update_device_if_present(dev("10.0.0.9", M3)));  // no stray key was made
}

TEST(DeviceTableModel, AllDevicesIsANewListOfTheSameRecords) {
    DeviceTableModel m;
    m.upsert_device(dev("10.0.0.1", M1));
    m.upsert_device(dev("10.0.0.2", M2));
    // The list is a snapshot, so the later insertion does not lengthen it, but its pointers share
    // the model's records.
    const std::vector<DeviceRef> before = m.all_devices();
    m.upsert_device(dev("10.0.0.3", M3));
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0], m.device_at(0));
    EXPECT_EQ(before[1], m.device_at(1));
    before[1]->vendor = "Edited";
    // Storing the same pointer again is how a caller announces an edit made directly to a record.
    m.update_device(1, before[1]);
    EXPECT_EQ(m.data(m.index(1, COL_VENDOR)).toString(), "Edited");
    m.clear();
    // The snapshot shares ownership, so its records outlive the cleared table.
    EXPECT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0]->ip, "10.0.0.1");
}

TEST(DeviceTableModel, ShapeAndFlags) {
    DeviceTableModel m;
    m.upsert_device(dev("10.0.0.1", M1));
    const QModelIndex cell = m.index(0, 0);
    EXPECT_EQ(m.rowCount(), 1);
    // The table is flat: a cell has no children, so a valid parent must report no rows or columns.
    // Views would otherwise treat it as a tree.
    EXPECT_EQ(m.rowCount(cell), 0);
    EXPECT_EQ(m.columnCount(), 9);
    EXPECT_EQ(m.columnCount(cell), 0);
    EXPECT_EQ(m.flags(QModelIndex()), Qt::NoItemFlags);
    // The exact comparison also rules out editing and dragging.
    for (int c = 0; c < 9; ++c) EXPECT_EQ(m.flags(m.index(0, c)), Qt::ItemIsEnabled | Qt::ItemIsSelectable) << c;
}

}  // namespace
}  // namespace kestrovan::ui
