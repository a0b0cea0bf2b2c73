// Site store: sites, the current-site pointer, migration and snapshots.
#include <gtest/gtest.h>

#include "kestrovan/errors.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "storage_test_util.h"

namespace kestrovan::storage {
namespace {

using testing::RawDb;
using testing::SteppingClock;
using testing::TempFolder;

// Exercises sites, the pointer to the current one and their device snapshots, mostly through one
// store per test with a stepping clock. This helper makes a device that differs by address alone,
// so tests can tell rows apart by ip. The usual pattern is to write through the store, read back
// through it and then count rows with a raw connection, which also finds rows the store would not
// return. Triggers added to the file make a chosen step of a write fail, to show that several
// tables change together or not at all.
DeviceEntry device(const QString& ip, std::optional<QString> mac = std::nullopt) {
    DeviceEntry d(QStringLiteral("online"), ip, std::move(mac), QStringLiteral("Vendor"), QStringLiteral("host"), 1.5);
    return d;
}

// Members are built in this order and destroyed in reverse, so the folder and the clock exist
// before the store that uses them and outlast it. Each test gets new ones.
class SiteStoreTest : public ::testing::Test {
protected:
    TempFolder tmp;
    SteppingClock clock{testing::at_utc(2026, 6, 9, 9, 0, 0), std::chrono::milliseconds(1)};
    SiteStore store{tmp.db(), clock.clock()};
};

TEST_F(SiteStoreTest, CreateTrimsTheNameAndKeepsTheSubnet) {
    const Site site = store.create(QStringLiteral("  Smith house \t"), QStringLiteral(" 10.0.0.0/24 "));
    EXPECT_EQ(site.name, QStringLiteral("Smith house"));
    // The spaces around the subnet survive: the name is trimmed, the subnet is stored as given.
    EXPECT_EQ(site.subnet, QStringLiteral(" 10.0.0.0/24 "));
    EXPECT_EQ(site.created_at, QStringLiteral("2026-06-09T09:00:00+00:00"));
    EXPECT_EQ(site.last_scanned, std::nullopt);
    // The object returned by create has to equal the row read back, so callers can use it without
    // a second read.
    EXPECT_EQ(store.get(site.id), site);
    EXPECT_EQ(store.get(site.id + 100), std::nullopt);
}

TEST_F(SiteStoreTest, BlankNamesAreRefusedAndChangeNothing) {
    const Site site = store.create(QStringLiteral("Office"), QStringLiteral("10.1.0.0/24"));
    for (const QString& blank : {QString(), QStringLiteral("   "), QString::fromUtf8("\u3000\n")}) {
        try {
            store.create(blank, QStringLiteral("x"));
            FAIL();
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "Site name must not be blank.");
        }
        // Renaming applies the same rule as creating. The site keeps its name "Office", so the
        // check has to come before the write.
        EXPECT_THROW(store.rename(site.id, blank), ValueError);
    }
    ASSERT_EQ(store.list_sites().size(), 1u);
    EXPECT_EQ(store.get(site.id)->name, QStringLiteral("Office"));
}

TEST_F(SiteStoreTest, RenameUpdateScanAndDhcpPool) {
    const Site site = store.create(QStringLiteral("A"), QStringLiteral("10.0.0.0/24"));
    store.rename(site.id, QStringLiteral(" B "));
    EXPECT_EQ(store.get(site.id)->name, QStringLiteral("B"));

    store.update_scan(site.id, QStringLiteral("10.0.1.0/24"), 7);
    Site s = *store.get(site.id);
    EXPECT_EQ(s.subnet, QStringLiteral("10.0.1.0/24"));
    EXPECT_EQ(s.last_device_count, 7);
    ASSERT_TRUE(s.last_scanned);
    // Copied now because s is overwritten by the next read.
    const QString first_scan = *s.last_scanned;

    // With no count given, the 7 from the earlier scan stays while the subnet and the time move
    // on.
    store.update_scan(site.id, QStringLiteral("10.0.2.0/24"));
    s = *store.get(site.id);
    EXPECT_EQ(s.last_device_count, 7);
    EXPECT_GT(*s.last_scanned, first_scan);
    // Zero is a real result, a scan that found nothing, and must not be treated like an omitted
    // count.
    store.update_scan(site.id, QStringLiteral("10.0.2.0/24"), 0);
    EXPECT_EQ(store.get(site.id)->last_device_count, 0);

    store.set_dhcp_pool(site.id, QStringLiteral("10.0.2.100"), QStringLiteral("10.0.2.200"));
    EXPECT_EQ(store.get(site.id)->dhcp_pool_start, QStringLiteral("10.0.2.100"));
    // Empty texts clear the pool: they come back as absent values and not as empty strings.
    store.set_dhcp_pool(site.id, QString(), QString());
    EXPECT_EQ(store.get(site.id)->dhcp_pool_start, std::nullopt);
    EXPECT_EQ(store.get(site.id)->dhcp_pool_end, std::nullopt);

    // Ids without a row: nothing happens.
    const auto before = store.list_sites();
    store.rename(999, QStringLiteral("x"));
    store.update_scan(999, QStringLiteral("x"), 1);
    store.set_dhcp_pool(999, QStringLiteral("a"), QStringLiteral("b"));
    store.delete_(999);
    EXPECT_EQ(store.list_sites(), before);
}

TEST_F(SiteStoreTest, ListIsOldestFirst) {
    EXPECT_TRUE(store.list_sites().empty());
    clock.next = testing::at_utc(2026, 6, 9, 12, 0, 0);
    const Site late = store.create(QStringLiteral("late"), QStringLiteral("s"));
    // The clock is turned back, so the second site has the higher id but the earlier creation
    // time. Listing by id would give the opposite order and fail.
    clock.next = testing::at_utc(2026, 6, 9, 8, 0, 0);
    const Site early = store.create(QStringLiteral("early"), QStringLiteral("s"));
    const auto sites = store.list_sites();
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0].id, early.id);
    EXPECT_EQ(sites[1].id, late.id);
}

TEST_F(SiteStoreTest, DeleteCascadesToPointerAndSnapshotOnlyForThatSite) {
    const Site a = store.create(QStringLiteral("A"), QStringLiteral("s"));
    const Site b = store.create(QStringLiteral("B"), QStringLiteral("s"));
    store.save_snapshot(a.id, QStringLiteral("s"), {device(QStringLiteral("10.0.0.1"))});
    store.save_snapshot(b.id, QStringLiteral("s"), {device(QStringLiteral("10.0.0.2"))});

    // With b current, deleting a must leave the pointer alone. Deleting b further down must clear
    // it, or it would name a site that is gone.
    store.set_current(b.id);
    store.delete_(a.id);
    EXPECT_EQ(store.current_site_id(), b.id);
    EXPECT_EQ(store.load_snapshot(a.id), std::nullopt);
    ASSERT_TRUE(store.load_snapshot(b.id));

    store.delete_(b.id);
    EXPECT_EQ(store.current_site_id(), std::nullopt);
    EXPECT_EQ(store.load_snapshot(b.id), std::nullopt);
    RawDb raw(tmp.db());
    // Counted in the file because a load that returns nothing could also mean that just the
    // snapshot's header row was removed and its devices were left behind.
    EXPECT_EQ(raw.count("snapshot_devices"), 0);
    EXPECT_EQ(raw.count("site_snapshots"), 0);
}

TEST_F(SiteStoreTest, SnapshotsForASiteThatIsGoneAreRefusedAndWriteNothing) {
    const Site a = store.create(QStringLiteral("A"), QStringLiteral("s"));
    store.delete_(a.id);
    const DeviceRef row = std::make_shared<DeviceEntry>(device(QStringLiteral("10.0.0.1")));
    EXPECT_THROW(store.save_snapshot(a.id, QStringLiteral("s"), {*row}), UnknownSiteError);
    EXPECT_THROW(store.save_scan(a.id, QStringLiteral("s"), 1, {row}), UnknownSiteError);
    // An empty device list is refused as well, so the check for the site cannot depend on
    // inserting a device row.
    EXPECT_THROW(store.save_snapshot(a.id + 100, QStringLiteral("s"), {}), UnknownSiteError);
    RawDb raw(tmp.db());
    EXPECT_EQ(raw.count("snapshot_devices"), 0);
    EXPECT_EQ(raw.count("site_snapshots"), 0);
}

TEST_F(SiteStoreTest, ClearAllKeepsSettingsAndLabelsAndIdsAreNeverReused) {
    SettingsStore settings(tmp.db());
    LabelStore labels(tmp.db());
    settings.set(SCAN_SUBNET, QStringLiteral("10.9.0.0/24"));
    labels.set(QStringLiteral("aa:aa:aa:aa:aa:aa"), QStringLiteral("Amp"));

    const Site a = store.create(QStringLiteral("A"), QStringLiteral("s"));
    const Site b = store.create(QStringLiteral("B"), QStringLiteral("s"));
    const Site c = store.create(QStringLiteral("C"), QStringLiteral("s"));
    // Removes the highest id before the next create. Plain SQLite row ids could hand that number
    // out again, and something that still remembered c would then point at d.
    store.delete_(c.id);
    const Site d = store.create(QStringLiteral("D"), QStringLiteral("s"));
    EXPECT_GT(d.id, c.id);
    store.set_current(a.id);
    store.save_snapshot(b.id, QStringLiteral("s"), {device(QStringLiteral("10.0.0.1"))});

    store.clear_all();
    EXPECT_TRUE(store.list_sites().empty());
    EXPECT_EQ(store.current_site_id(), std::nullopt);
    EXPECT_EQ(store.load_snapshot(b.id), std::nullopt);
    EXPECT_EQ(settings.get(SCAN_SUBNET), QStringLiteral("10.9.0.0/24"));
    EXPECT_EQ(labels.get(QStringLiteral("AA:AA:AA:AA:AA:AA")), QStringLiteral("Amp"));

    // Emptying the tables does not restart the numbering: the new id is still above d's.
    const Site e = store.create(QStringLiteral("E"), QStringLiteral("s"));
    EXPECT_GT(e.id, d.id);
}

TEST_F(SiteStoreTest, ResetToLeavesOneCurrentSiteOrChangesNothing) {
    SettingsStore settings(tmp.db());
    settings.set(SCAN_SUBNET, QStringLiteral("10.9.0.0/24"));
    const Site a = store.create(QStringLiteral("A"), QStringLiteral("10.0.0.0/24"));
    const Site b = store.create(QStringLiteral("B"), QStringLiteral("10.0.1.0/24"));
    store.set_current(b.id);
    store.save_snapshot(a.id, QStringLiteral("10.0.0.0/24"), {device(QStringLiteral("10.0.0.1"))});

    // The old sites, their snapshots and the pointer are replaced in one call, and the new site
    // becomes current. Unrelated settings in the same file stay.
    const Site fresh = store.reset_to(QStringLiteral(" Default site "), QStringLiteral("192.168.5.0/24"));
    EXPECT_GT(fresh.id, b.id);
    EXPECT_EQ(fresh.name, QStringLiteral("Default site"));
    EXPECT_EQ(store.list_sites(), std::vector<Site>{fresh});
    EXPECT_EQ(store.current_site_id(), fresh.id);
    EXPECT_EQ(store.load_snapshot(a.id), std::nullopt);
    EXPECT_EQ(settings.get(SCAN_SUBNET), QStringLiteral("10.9.0.0/24"));

    // A failure at either later step rolls the whole reset back.
    const std::vector<Site> before = store.list_sites();
    RawDb raw(tmp.db());
    // The first trigger stops the insert of the new site, the second the write of the pointer
    // after it. By then the old sites may already be deleted within the transaction, so an
    // unchanged list shows that it was rolled back.
    for (const char* trigger :
         {"CREATE TRIGGER fail_reset BEFORE INSERT ON sites BEGIN SELECT RAISE(ABORT, 'injected'); END",
          "CREATE TRIGGER fail_reset BEFORE INSERT ON app_settings BEGIN SELECT RAISE(ABORT, 'injected'); END"}) {
        SCOPED_TRACE(trigger);
        raw.exec(trigger);
        EXPECT_THROW(store.reset_to(QStringLiteral("Default site"), QStringLiteral("x")), SqliteError);
        EXPECT_EQ(store.list_sites(), before);
        EXPECT_EQ(store.current_site_id(), fresh.id);
        // Both triggers have the same name, so the first must go before the second can be created.
        raw.exec("DROP TRIGGER fail_reset");
    }
    EXPECT_THROW(store.reset_to(QStringLiteral("  "), QStringLiteral("x")), ValueError);
    EXPECT_EQ(store.list_sites(), before);
}

TEST_F(SiteStoreTest, PointerIsStoredAsDecimalTextAndNotValidated) {
    // No site 42 exists, and the pointer is stored regardless. Callers have to cope with an id
    // that has no row.
    store.set_current(42);
    EXPECT_EQ(store.current_site_id(), 42);
    EXPECT_EQ(SettingsStore(tmp.db()).get(QStringLiteral("current_site_id")), QStringLiteral("42"));
    SettingsStore(tmp.db()).set(QStringLiteral("current_site_id"), QStringLiteral("garbage"));
    // Text that is not a number raises an error instead of passing for no current site, and the
    // stored value is left as it was.
    EXPECT_THROW(store.current_site_id(), ValueError);
    EXPECT_EQ(SettingsStore(tmp.db()).get(QStringLiteral("current_site_id")), QStringLiteral("garbage"));
}

TEST_F(SiteStoreTest, ChangesAreSeenByAnotherStoreObject) {
    SiteStore other(tmp.db());
    const Site a = store.create(QStringLiteral("A"), QStringLiteral("s"));
    EXPECT_EQ(other.get(a.id), a);
    other.set_current(a.id);
    EXPECT_EQ(store.current_site_id(), a.id);
    store.save_snapshot(a.id, QStringLiteral("s"), {device(QStringLiteral("10.0.0.9"))});
    ASSERT_TRUE(other.load_snapshot(a.id));
    EXPECT_EQ(other.load_snapshot(a.id)->devices.at(0).ip, QStringLiteral("10.0.0.9"));
}

TEST(SiteStoreMigration, OldSitesTableGainsTheLaterColumnsOnce) {
    TempFolder tmp;
    {
        RawDb raw(tmp.db());
        // An older table that lacks the two pool columns and the device count. Its row must
        // survive with those fields absent.
        raw.exec(
            "CREATE TABLE sites (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, subnet TEXT NOT NULL, "
            "created_at TEXT NOT NULL, last_scanned TEXT);"
            "INSERT INTO sites (name, subnet, created_at, last_scanned) "
            "VALUES ('Old', '192.168.0.0/24', '2024-01-01T00:00:00+00:00', NULL);");
    }
    std::optional<std::string> schema;
    // Round 0 opens the old table and has to add the columns; round 1 opens the upgraded file and
    // must leave it alone.
    for (int round = 0; round < 2; ++round) {
        SiteStore store(tmp.db());
        const auto sites = store.list_sites();
        ASSERT_EQ(sites.size(), 1u);
        EXPECT_EQ(sites[0].name, QStringLiteral("Old"));
        EXPECT_EQ(sites[0].dhcp_pool_start, std::nullopt);
        EXPECT_EQ(sites[0].dhcp_pool_end, std::nullopt);
        if (round == 0) {
            EXPECT_EQ(sites[0].last_device_count, std::nullopt);
            // Writes to one of the added columns, so that round 1 can show the value outlived
            // another open.
            store.update_scan(sites[0].id, QStringLiteral("192.168.0.0/24"), 3);
        } else {
            EXPECT_EQ(sites[0].last_device_count, 3);  // the second open changed nothing
        }
        store.close();

        RawDb raw(tmp.db());
        // Lists the columns in table order. The new ones stand at the end, where ALTER TABLE puts
        // them, so a rebuild with another order would fail here.
        const auto now = raw.scalar("SELECT group_concat(name || ':' || type, ',') FROM pragma_table_info('sites')");
        EXPECT_EQ(now,
                  "id:INTEGER,name:TEXT,subnet:TEXT,created_at:TEXT,last_scanned:TEXT,"
                  "dhcp_pool_start:TEXT,dhcp_pool_end:TEXT,last_device_count:INTEGER");
        if (round == 1) {
            // Compares with the definition saved at the end of round 0. Adding a column again or
            // rebuilding the table would change this text.
            EXPECT_EQ(raw.scalar("SELECT sql FROM sqlite_master WHERE name = 'sites'"), schema);
        }
        schema = raw.scalar("SELECT sql FROM sqlite_master WHERE name = 'sites'");
        EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name IN "
                             "('site_snapshots', 'snapshot_devices', 'idx_snapshot_devices_site', 'app_settings')"),
                  "4");
    }
}

// ---- snapshots --------------------------------------------------------------

TEST_F(SiteStoreTest, SnapshotRoundTripKeepsOrderAndTheStoredFields) {
    const Site site = store.create(QStringLiteral("A"), QStringLiteral("s"));
    DeviceEntry full(QStringLiteral("conflict"), QStringLiteral("10.0.0.50"), QStringLiteral("AA:BB:CC:DD:EE:FF"),
                     QStringLiteral("Crestron"), QStringLiteral("cp4"), 2.25);
    full.os_hint = QStringLiteral("Linux");
    full.ports = {80, 443};
    full.label = QStringLiteral("Processor");
    full.label_confirmed = true;
    full.name_source = QStringLiteral("mdns");
    full.label_source = QStringLiteral("vendor_token");
    full.enriched = false;
    // The opposite extreme: absent address and latency, and empty vendor and host. It must come
    // back equal, which means that absent and empty stay distinct.
    DeviceEntry bare(QStringLiteral("offline"), QStringLiteral("10.0.0.3"), std::nullopt, QString(), QString(),
                     std::nullopt);
    const std::vector<DeviceEntry> devices = {full, bare, device(QStringLiteral("10.0.0.1"))};
    // A time stamp passed in is stored as given in place of the clock's reading.
    store.save_snapshot(site.id, QStringLiteral("10.0.0.0/24"), devices, QStringLiteral("2026-06-01T00:00:00+00:00"));

    const auto snap = store.load_snapshot(site.id);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->scanned_at, QStringLiteral("2026-06-01T00:00:00+00:00"));
    EXPECT_EQ(snap->subnet, QStringLiteral("10.0.0.0/24"));
    ASSERT_EQ(snap->devices.size(), 3u);
    DeviceEntry want = full;
    // The label, its confirmation and both source fields are not part of a snapshot, so they come
    // back at their defaults.
    want.label.clear();
    want.label_confirmed = false;
    want.name_source.reset();
    want.label_source.reset();
    // Saved as false but loaded as true: a device from a snapshot counts as enriched, whatever it
    // was when it was saved.
    want.enriched = true;
    EXPECT_EQ(snap->devices[0], want);
    EXPECT_EQ(snap->devices[1], bare);
    EXPECT_EQ(snap->devices[2].ip, QStringLiteral("10.0.0.1"));

    RawDb raw(tmp.db());
    EXPECT_EQ(raw.scalar("SELECT ports FROM snapshot_devices WHERE seq = 0"), "80,443");
    EXPECT_EQ(raw.scalar("SELECT ports FROM snapshot_devices WHERE seq = 1"), "");
    // Missing values are stored as NULL, so they cannot be mistaken for empty text or a latency of
    // zero.
    EXPECT_EQ(raw.scalar("SELECT mac IS NULL AND latency IS NULL FROM snapshot_devices WHERE seq = 1"), "1");
}

TEST_F(SiteStoreTest, EmptySnapshotAndReplacementByAShorterOne) {
    const Site site = store.create(QStringLiteral("A"), QStringLiteral("s"));
    EXPECT_EQ(store.load_snapshot(site.id), std::nullopt);
    EXPECT_EQ(store.load_snapshot(12345), std::nullopt);

    store.save_snapshot(site.id, QStringLiteral("one"),
                        {device(QStringLiteral("10.0.0.1")), device(QStringLiteral("10.0.0.2")),
                         device(QStringLiteral("10.0.0.3"))});
    // Replaces three devices with one, so the rows at the old positions 1 and 2 have to go too.
    // The empty time stamp asks the store to use its clock.
    store.save_snapshot(site.id, QStringLiteral("two"), {device(QStringLiteral("10.0.0.9"))}, QString());
    auto snap = store.load_snapshot(site.id);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->subnet, QStringLiteral("two"));
    ASSERT_EQ(snap->devices.size(), 1u);
    EXPECT_EQ(snap->devices[0].ip, QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(snap->scanned_at.endsWith(QStringLiteral("+00:00")));

    // A snapshot with no devices still has its header row. That separates a scan that found
    // nothing from a site without a snapshot, for which load_snapshot returns nullopt.
    store.save_snapshot(site.id, QStringLiteral("three"), {});
    snap = store.load_snapshot(site.id);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->subnet, QStringLiteral("three"));
    EXPECT_TRUE(snap->devices.empty());
    RawDb raw(tmp.db());
    EXPECT_EQ(raw.count("snapshot_devices"), 0);
    EXPECT_EQ(raw.count("site_snapshots"), 1);
}

TEST_F(SiteStoreTest, RowsWrittenByOtherMeansAreReadLeniently) {
    {
        RawDb raw(tmp.db());
        // Position 1 is inserted before position 0, so the expected order below holds only if
        // loading sorts by seq. No site 7 is created in this test, and loading works without one.
        raw.exec(
            "INSERT INTO site_snapshots VALUES (7, 't', 's');"
            "INSERT INTO snapshot_devices (site_id, seq, ip, mac, hostname, vendor, os_hint, status, latency, ports) "
            "VALUES (7, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            "       (7, 0, '10.0.0.1', 'M', '', '', '', '', 3.5, ' 80 ,,443,');");
    }
    const auto snap = store.load_snapshot(7);
    ASSERT_TRUE(snap);
    ASSERT_EQ(snap->devices.size(), 2u);
    // ' 80 ,,443,' splits into ' 80 ', '', '443' and ''. The empty pieces are skipped and the rest
    // are trimmed, leaving 80 and 443.
    EXPECT_EQ(snap->devices[0].ports, (std::vector<int>{80, 443}));
    // An empty status and a NULL one both become offline.
    EXPECT_EQ(snap->devices[0].status, QStringLiteral("offline"));
    EXPECT_EQ(snap->devices[1].status, QStringLiteral("offline"));
    EXPECT_EQ(snap->devices[1].ip, QString());
    EXPECT_TRUE(snap->devices[1].ports.empty());
    EXPECT_EQ(snap->devices[1].mac, std::nullopt);

    // Pieces are whole numbers in any script with white space around them.
    const struct {
        const char* stored;
        // An empty piece is skipped, but a piece with a lone space is not a number. So ",," gives
        // no ports, while "80, ,443" makes the row unreadable.
        std::optional<std::vector<int>> ports;  // absent: the row is left out
    } cases[] = {
        {"\t80\n,443 ", std::vector<int>{80, 443}},
        {"+22", std::vector<int>{22}},
        {"\xd9\xa8\xd9\xa0,443", std::vector<int>{80, 443}},  // Arabic-Indic 80
        {"\xc2\xa0" "80", std::vector<int>{80}},  // no-break space
        {",,", std::vector<int>{}},
        {"80,http", std::nullopt},
        {"80, ,443", std::nullopt},
        {"8 0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        RawDb(tmp.db()).exec(std::string("UPDATE snapshot_devices SET ports = '") + c.stored + "' WHERE seq = 0");
        const auto again = store.load_snapshot(7);
        ASSERT_TRUE(again);
        if (!c.ports) {
            // The rest of the snapshot still reads; the row stays stored.
            ASSERT_EQ(again->devices.size(), 1u);
            // The row that is left is the one at position 1, whose ip is NULL and reads as empty
            // text.
            EXPECT_EQ(again->devices[0].ip, QString());
            EXPECT_EQ(again->unreadable_rows, 1);
            EXPECT_EQ(RawDb(tmp.db()).count("snapshot_devices"), 2);
            continue;
        }
        EXPECT_EQ(again->unreadable_rows, 0);
        EXPECT_EQ(again->devices[0].ports, *c.ports);
    }
}

// Device rows lost from the file (fewer than the site's count, or a gap in
// their positions) are counted with the unreadable ones; nothing is written.
TEST_F(SiteStoreTest, RowsMissingFromTheFileAreCountedAsUnreadable) {
    const struct Case {
        const char* name;
        bool counted;  // saved with the site's count, as a completed scan
        const char* damage;
        std::vector<QString> left;
        // With a count the loss is the count less the rows that could be read: 3 saved, one
        // deleted and one unreadable leaves 2. Without a count, rows at positions 1 and 2 still
        // imply a position 0, so 1 is lost.
        int unreadable;
    } cases[] = {
        {"one row deleted", true, "DELETE FROM snapshot_devices WHERE seq = 1", {"10.0.0.0", "10.0.0.2"}, 1},
        {"the last row deleted", true, "DELETE FROM snapshot_devices WHERE seq = 2", {"10.0.0.0", "10.0.0.1"}, 1},
        {"every row deleted", true, "DELETE FROM snapshot_devices", {}, 3},
        {"the table dropped", true, "DROP TABLE snapshot_devices", {}, 3},
        {"a row deleted and another unreadable", true,
         "DELETE FROM snapshot_devices WHERE seq = 0; UPDATE snapshot_devices SET ports = 'x' WHERE seq = 2",
         {"10.0.0.1"}, 2},
        {"the first row deleted, no count", false, "DELETE FROM snapshot_devices WHERE seq = 0",
         {"10.0.0.1", "10.0.0.2"}, 1},
        {"nothing lost, no count", false, "SELECT 1", {"10.0.0.0", "10.0.0.1", "10.0.0.2"}, 0},
        {"nothing lost", true, "SELECT 1", {"10.0.0.0", "10.0.0.1", "10.0.0.2"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Site site = store.create(QStringLiteral("A"), QStringLiteral("s"));
        std::vector<DeviceEntry> devices;
        for (int i = 0; i < 3; ++i) devices.push_back(device(QStringLiteral("10.0.0.%1").arg(i)));
        if (c.counted) {
            std::vector<DeviceRef> refs;
            for (const DeviceEntry& d : devices) refs.push_back(std::make_shared<DeviceEntry>(d));
            // A completed scan also records 3 as the site's device count, which is what lets a
            // later load notice that the last row, or the whole table, has gone. The other branch
            // leaves the count absent.
            store.save_scan(site.id, QStringLiteral("s"), 3, refs);
        } else {
            store.save_snapshot(site.id, QStringLiteral("s"), devices);
        }
        // The damage statements name no site, so they affect whatever rows are in the table. The
        // delete at the end of each round keeps earlier cases out of their way.
        RawDb(tmp.db()).exec(c.damage);
        // A store opened on the file afterwards, as at the next start.
        SiteStore later(tmp.db());
        const auto snap = later.load_snapshot(site.id);
        ASSERT_TRUE(snap);
        std::vector<QString> ips;
        for (const DeviceEntry& d : snap->devices) ips.push_back(d.ip);
        EXPECT_EQ(ips, c.left);
        EXPECT_EQ(snap->unreadable_rows, c.unreadable);
        // Loading a damaged snapshot must not correct the stored count to the number of rows
        // found.
        EXPECT_EQ(later.get(site.id)->last_device_count, c.counted ? std::optional<std::int64_t>(3) : std::nullopt);
        later.delete_(site.id);
    }
}

TEST_F(SiteStoreTest, FailedSaveLeavesTheOldSnapshotWhole) {
    const Site site = store.create(QStringLiteral("A"), QStringLiteral("s"));
    store.save_snapshot(site.id, QStringLiteral("old"),
                        {device(QStringLiteral("10.0.0.1")), device(QStringLiteral("10.0.0.2"))},
                        QStringLiteral("2026-01-01T00:00:00+00:00"));
    // Fires on the third row, when the old snapshot has been replaced and two new rows are in.
    // Stopping halfway is what makes the rollback visible.
    RawDb(tmp.db()).exec(
        "CREATE TRIGGER fail_third BEFORE INSERT ON snapshot_devices WHEN NEW.seq = 2 "
        "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");

    std::vector<DeviceEntry> fresh;
    for (int i = 0; i < 5; ++i) fresh.push_back(device(QStringLiteral("10.0.1.%1").arg(i)));
    EXPECT_THROW(store.save_snapshot(site.id, QStringLiteral("new"), fresh), SqliteError);

    const auto snap = store.load_snapshot(site.id);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->subnet, QStringLiteral("old"));
    EXPECT_EQ(snap->scanned_at, QStringLiteral("2026-01-01T00:00:00+00:00"));
    ASSERT_EQ(snap->devices.size(), 2u);
    EXPECT_EQ(snap->devices[1].ip, QStringLiteral("10.0.0.2"));

    // Nothing of the failed call is published by a later commit.
    store.rename(site.id, QStringLiteral("B"));
    RawDb raw(tmp.db());
    // Read by another connection after a later commit. More than two rows would mean that the
    // failed save had stayed pending and was committed along with the rename.
    EXPECT_EQ(raw.count("snapshot_devices"), 2);
    EXPECT_EQ(raw.scalar("SELECT subnet FROM site_snapshots"), "old");
}

// A completed scan's count and snapshot are one write: both land with one
// time stamp, or a failure at either step leaves both as they were.
TEST_F(SiteStoreTest, SaveScanWritesCountAndSnapshotTogetherOrNeither) {
    const Site site = store.create(QStringLiteral("A"), QStringLiteral("s"));
    const Site other = store.create(QStringLiteral("B"), QStringLiteral("s"));
    // Builds n devices with addresses ending in 0 to n-1 and MAC values M0, M1 and so on, so each
    // can be told apart by position.
    const auto refs = [](int n, const QString& prefix) {
        std::vector<DeviceRef> out;
        for (int i = 0; i < n; ++i)
            out.push_back(std::make_shared<DeviceEntry>(device(prefix + QString::number(i), QStringLiteral("M%1").arg(i))));
        return out;
    };
    std::vector<DeviceRef> first = refs(3, QStringLiteral("10.0.0."));
    // Text outside Latin-1, including a character that takes two UTF-16 units, has to survive
    // storage unchanged. This device also has an empty vendor and 65535, the highest port number.
    first[1]->hostname = QStringLiteral("K\u00fcche-\U0001F600");
    first[1]->vendor = QString();
    first[1]->os_hint = QStringLiteral("\u0644\u064a\u0646\u0643\u0633");
    first[1]->ports = {443, 8443, 65535};
    store.save_scan(site.id, QStringLiteral("10.0.0.0/24"), 3, first);
    const Site saved = *store.get(site.id);
    EXPECT_EQ(saved.subnet, QStringLiteral("10.0.0.0/24"));
    EXPECT_EQ(saved.last_device_count, 3);
    auto snap = store.load_snapshot(site.id);
    ASSERT_TRUE(snap);
    // The site row and the snapshot must share one reading of the clock. Two readings would
    // differ, since the test clock moves on by a millisecond.
    EXPECT_EQ(std::optional<QString>(snap->scanned_at), saved.last_scanned);
    EXPECT_EQ(snap->subnet, QStringLiteral("10.0.0.0/24"));
    ASSERT_EQ(snap->devices.size(), 3u);
    EXPECT_EQ(snap->devices[2].ip, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(snap->devices[2].mac, QStringLiteral("M2"));
    EXPECT_EQ(snap->devices[1], *first[1]);
    EXPECT_EQ(store.get(other.id), other);

    RawDb raw(tmp.db());
    // Each trigger stops a different stage of the same save: the update of the site, the
    // snapshot's header row, and the fifth device after four have been inserted.
    for (const char* trigger :
         {"CREATE TRIGGER fail_save BEFORE UPDATE ON sites BEGIN SELECT RAISE(ABORT, 'injected'); END",
          "CREATE TRIGGER fail_save BEFORE INSERT ON site_snapshots BEGIN SELECT RAISE(ABORT, 'injected'); END",
          "CREATE TRIGGER fail_save BEFORE INSERT ON snapshot_devices WHEN NEW.seq = 4 "
          "BEGIN SELECT RAISE(ABORT, 'injected'); END"}) {
        SCOPED_TRACE(trigger);
        raw.exec(trigger);
        // Six devices, so that position 4 exists and the third trigger fires with one more row
        // still to come.
        EXPECT_THROW(store.save_scan(site.id, QStringLiteral("10.0.9.0/24"), 6, refs(6, QStringLiteral("10.0.9."))),
                     SqliteError);
        EXPECT_EQ(store.get(site.id), saved);
        EXPECT_EQ(store.load_snapshot(site.id), snap);
        // Dropped before the rename below, which updates the sites table and would itself be
        // refused by the first trigger.
        raw.exec("DROP TRIGGER fail_save");
        // Nothing of the failed call is published by a later commit.
        store.rename(other.id, QStringLiteral("B"));
        EXPECT_EQ(raw.count("snapshot_devices"), 3);
        EXPECT_EQ(raw.scalar("SELECT last_device_count FROM sites WHERE id = " + std::to_string(site.id)), "3");
    }

    // A shorter scan replaces every row; an empty one keeps the snapshot row.
    store.save_scan(site.id, QStringLiteral("10.0.1.0/24"), 0, {});
    // The explicit zero replaces the earlier 3, so the count and the empty snapshot agree.
    EXPECT_EQ(store.get(site.id)->last_device_count, 0);
    snap = store.load_snapshot(site.id);
    ASSERT_TRUE(snap);
    EXPECT_TRUE(snap->devices.empty());
    EXPECT_EQ(snap->subnet, QStringLiteral("10.0.1.0/24"));
    EXPECT_EQ(raw.count("snapshot_devices"), 0);
}

}  // namespace
}  // namespace kestrovan::storage
