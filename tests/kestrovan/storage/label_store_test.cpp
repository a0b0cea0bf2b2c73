// Label store: keys, trimming, the error texts, time stamps and isolation
// from the other tables.
#include <atomic>
#include <thread>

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

// Checks how labels are keyed, cleaned, stamped and removed, partly through the store and partly
// by reading the table with a raw connection. Refused calls run through this helper, which returns
// the ValueError's text, or a marker when nothing was thrown, so one comparison covers both the
// refusal and its wording; other exception types pass through. Time stamps come from an injected
// clock, which makes the stored text predictable. Other stores are opened on the same file to show
// what a label operation leaves alone.
std::string error_text(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(LabelStore, MacIsUpperCasedAndLabelTrimmed) {
    TempFolder tmp;
    LabelStore labels(tmp.db());
    labels.set(QStringLiteral("aa:bb:cc:dd:ee:0f"), QString::fromUtf8("\t Kitchen keypad \u00a0\n"));
    EXPECT_EQ(labels.get(QStringLiteral("AA:BB:CC:DD:EE:0F")), QStringLiteral("Kitchen keypad"));
    labels.set(QStringLiteral("11:22:33:44:55:66"), QStringLiteral("Rack"));
    EXPECT_EQ(labels.get(QStringLiteral("11:22:33:44:55:66")), QStringLiteral("Rack"));
    // Upper case is the one normalization shown here: the same address written with dashes is a
    // different key.
    EXPECT_EQ(labels.get(QStringLiteral("11-22-33-44-55-66")), std::nullopt);
    // Reading with no address means no label, whereas set and delete_ refuse it with an error.
    EXPECT_EQ(labels.get(std::nullopt), std::nullopt);
    const auto all = labels.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at(QStringLiteral("AA:BB:CC:DD:EE:0F")), QStringLiteral("Kitchen keypad"));
    // An empty string is a usable key and is not the same as an absent address.
    labels.set(QString(), QStringLiteral("empty key"));
    EXPECT_EQ(labels.get(QString()), QStringLiteral("empty key"));
}

TEST(LabelStore, BadArgumentsRaiseTheirTextsAndWriteNothing) {
    TempFolder tmp;
    LabelStore labels(tmp.db());
    const QString mac = QStringLiteral("AA:BB:CC:DD:EE:FF");
    labels.set(mac, QStringLiteral("Keep"));
    EXPECT_EQ(error_text([&] { labels.set(std::nullopt, QStringLiteral("x")); }),
              "Cannot label a host with no MAC address.");
    // Both arguments are bad here, and the address error wins, so it must be tested before the
    // label.
    EXPECT_EQ(error_text([&] { labels.set(std::nullopt, QStringLiteral("  ")); }),
              "Cannot label a host with no MAC address.");
    // The last blank mixes tab, newline, an ideographic space and U+001C, so the test for
    // blankness has to use the trimmed text and not just look for an empty string.
    for (const QString& blank : {QString(), QStringLiteral("   "), QString::fromUtf8("\t\n\u3000\x1c")})
        EXPECT_EQ(error_text([&] { labels.set(mac, blank); }),
                  "Label must not be blank \xE2\x80\x94 call delete() to remove it.");
    EXPECT_EQ(error_text([&] { labels.delete_(std::nullopt); }),
              "Cannot delete a label for a host with no MAC address.");
    EXPECT_EQ(labels.get(mac), QStringLiteral("Keep"));
}

TEST(LabelStore, UpsertKeepsOneRowWithTheLatestLabelAndTime) {
    TempFolder tmp;
    // The clock advances 1500 microseconds per reading. The first set is stamped 10:00:00 exactly
    // and the second 10:00:00.001500, which is the value expected in the table.
    SteppingClock clock{testing::at_utc(2026, 6, 9, 10, 0, 0), std::chrono::microseconds(1500)};
    LabelStore labels(tmp.db(), clock.clock());
    labels.set(QStringLiteral("aa:aa:aa:aa:aa:aa"), QStringLiteral("first"));
    // The same address in another case has to hit the row written above. Two rows here would mean
    // the key was stored as typed.
    labels.set(QStringLiteral("AA:AA:AA:AA:AA:AA"), QStringLiteral("second"));
    RawDb raw(tmp.db());
    EXPECT_EQ(raw.count("device_labels"), 1);
    EXPECT_EQ(raw.scalar("SELECT label FROM device_labels"), "second");
    EXPECT_EQ(raw.scalar("SELECT updated_at FROM device_labels"), "2026-06-09T10:00:00.001500+00:00");
}

TEST(LabelStore, WriteAtAWholeSecondStoresNoFraction) {
    TempFolder tmp;
    LabelStore labels(tmp.db(), [] { return testing::at_utc(2026, 1, 2, 3, 4, 5); });
    labels.set(QStringLiteral("aa:aa:aa:aa:aa:aa"), QStringLiteral("x"));
    RawDb raw(tmp.db());
    EXPECT_EQ(raw.scalar("SELECT updated_at FROM device_labels"), "2026-01-02T03:04:05+00:00");
}

TEST(LabelStore, DeleteAndClearAllTouchOnlyLabels) {
    TempFolder tmp;
    LabelStore labels(tmp.db());
    SettingsStore settings(tmp.db());
    SiteStore sites(tmp.db());
    labels.delete_(QStringLiteral("00:00:00:00:00:01"));  // no row: fine
    labels.clear_all();                                    // empty table: fine
    EXPECT_TRUE(labels.all().empty());

    labels.set(QStringLiteral("aa:aa:aa:aa:aa:aa"), QStringLiteral("a"));
    labels.set(QStringLiteral("bb:bb:bb:bb:bb:bb"), QStringLiteral("b"));
    labels.delete_(QStringLiteral("aa:aa:aa:aa:aa:aa"));
    EXPECT_EQ(labels.get(QStringLiteral("AA:AA:AA:AA:AA:AA")), std::nullopt);
    EXPECT_EQ(labels.get(QStringLiteral("BB:BB:BB:BB:BB:BB")), QStringLiteral("b"));

    settings.set(SCAN_SUBNET, QStringLiteral("10.0.0.0/24"));
    const Site site = sites.create(QStringLiteral("Home"), QStringLiteral("10.0.0.0/24"));
    sites.set_current(site.id);
    // Fills the settings, site and snapshot tables in the same database file, so that a clear
    // reaching too far would be noticed in at least one of them.
    sites.save_snapshot(site.id, QStringLiteral("10.0.0.0/24"),
                        {DeviceEntry(QStringLiteral("online"), QStringLiteral("10.0.0.2"), std::nullopt, {}, {}, {})});
    labels.clear_all();
    EXPECT_TRUE(labels.all().empty());
    EXPECT_EQ(settings.get(SCAN_SUBNET), QStringLiteral("10.0.0.0/24"));
    EXPECT_EQ(sites.current_site_id(), site.id);
    EXPECT_EQ(sites.list_sites().size(), 1u);
    ASSERT_TRUE(sites.load_snapshot(site.id));
    EXPECT_EQ(sites.load_snapshot(site.id)->devices.size(), 1u);
}

TEST(LabelStore, LabelsWrittenOnOneObjectAreReadOnAnotherWhileWriting) {
    TempFolder tmp;
    // Two store objects on one file let a thread read through one while the main thread writes
    // through the other. The main thread uses the reader only after the join.
    LabelStore writer(tmp.db());
    LabelStore reader(tmp.db());
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::thread scan([&] {
        while (!done) {
            if (reader.get(QStringLiteral("aa:bb:cc:00:00:63"))) seen = 1;
        }
    });
    // The number is padded to two decimal digits, so 5 gives the key ending in :05 and 99 the one
    // ending in :99. That makes 100 distinct keys, the size checked at the end.
    for (int i = 0; i < 100; ++i)
        writer.set(QStringLiteral("aa:bb:cc:00:00:%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("L%1").arg(i));
    // Has to come before the join, since the thread loops until it sees this flag.
    done = true;
    scan.join();
    EXPECT_EQ(reader.get(QStringLiteral("AA:BB:CC:00:00:99")), QStringLiteral("L99"));
    EXPECT_EQ(reader.all().size(), 100u);
}

}  // namespace
}  // namespace kestrovan::storage
