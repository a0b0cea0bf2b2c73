/*
 * Checks the device records and the rule that finds one IP address claimed by several MAC
 * addresses. The records are plain values that can also be held through shared pointers, and both
 * forms have to give the same answers.
 */
#include <gtest/gtest.h>

#include "kestrovan/models.h"

using kestrovan::DeviceEntry;
using kestrovan::duplicate_ip_conflicts;

namespace {

// Builds an online device with just the address and MAC set; the MAC may be absent or present but
// empty, which the tests below tell apart.
DeviceEntry dev(const char* ip, std::optional<QString> mac) {
    return DeviceEntry(QStringLiteral("online"), QString::fromLatin1(ip), std::move(mac), {}, {}, std::nullopt);
}

TEST(DeviceRecords, DefaultsAndOwnPortLists) {
    DeviceEntry a = dev("10.0.0.1", std::nullopt);
    DeviceEntry b = dev("10.0.0.2", std::nullopt);
    EXPECT_TRUE(a.os_hint.isEmpty());
    EXPECT_TRUE(a.label.isEmpty());
    EXPECT_FALSE(a.label_confirmed);
    EXPECT_FALSE(a.name_source.has_value());
    EXPECT_FALSE(a.label_source.has_value());
    EXPECT_TRUE(a.enriched);
    // Changing one record's ports must not show up in another.
    a.ports.push_back(80);
    EXPECT_TRUE(b.ports.empty());
    kestrovan::ScanResult r{{}, "sendarp", false, "10.0.0.0/24", 254};
    EXPECT_EQ(r.conflicts, 0);
}

TEST(DeviceRecords, RowKeyFallsBackToIpForAbsentOrEmptyMac) {
    EXPECT_EQ(dev("10.0.0.1", QStringLiteral("AA:BB:CC:DD:EE:01")).row_key(), "AA:BB:CC:DD:EE:01");
    EXPECT_EQ(dev("10.0.0.1", std::nullopt).row_key(), "10.0.0.1");
    // A present but empty MAC counts as no MAC for the row key, unlike in the conflict rule below.
    EXPECT_EQ(dev("10.0.0.1", QString()).row_key(), "10.0.0.1");
}

TEST(DeviceRecords, ConflictRule) {
    const QString m1 = "AA:BB:CC:DD:EE:01", m2 = "AA:BB:CC:DD:EE:02";
    // An address is in conflict once it has two different MAC values. Absent MACs are ignored, so
    // a row without one never conflicts. Values are compared as they stand: the same MAC in lower
    // and upper case counts as two, and so do an empty MAC and a filled one.
    struct Case {
        const char* name;
        std::vector<DeviceEntry> rows;
        std::set<QString> expected;
    } cases[] = {
        {"empty", {}, {}},
        {"two macs", {dev("10.0.0.5", m1), dev("10.0.0.5", m2)}, {"10.0.0.5"}},
        {"third repeats first", {dev("10.0.0.5", m1), dev("10.0.0.5", m2), dev("10.0.0.5", m1)}, {"10.0.0.5"}},
        {"same mac twice", {dev("10.0.0.5", m1), dev("10.0.0.5", m1)}, {}},
        {"two macless", {dev("10.0.0.5", std::nullopt), dev("10.0.0.5", std::nullopt)}, {}},
        {"macless and mac", {dev("10.0.0.5", std::nullopt), dev("10.0.0.5", m1)}, {}},
        {"three macs", {dev("10.0.0.5", m1), dev("10.0.0.5", m2), dev("10.0.0.5", "AA:BB:CC:DD:EE:03")}, {"10.0.0.5"}},
        {"case differs", {dev("10.0.0.5", "aa:bb:cc:dd:ee:01"), dev("10.0.0.5", m1)}, {"10.0.0.5"}},
        {"empty mac is a mac", {dev("10.0.0.5", QString()), dev("10.0.0.5", m1)}, {"10.0.0.5"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(duplicate_ip_conflicts(c.rows), c.expected) << c.name;
        std::vector<kestrovan::DeviceRef> refs;
        // Each row is wrapped again as a shared record to run the overload for shared lists on the
        // same data.
        for (const auto& e : c.rows) refs.push_back(std::make_shared<DeviceEntry>(e));
        EXPECT_EQ(duplicate_ip_conflicts(refs), c.expected) << c.name << " (shared records)";
    }
}

TEST(DeviceRecords, ValuesAreIndependentCopiesInOrder) {
    auto a = std::make_shared<DeviceEntry>(dev("10.0.0.1", std::nullopt));
    auto b = std::make_shared<DeviceEntry>(dev("10.0.0.2", QStringLiteral("AA:BB:CC:DD:EE:02")));
    std::vector<DeviceEntry> copies = kestrovan::values({a, b});
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], *a);
    EXPECT_EQ(copies[1], *b);
    // A write to the copy must not reach the shared record it came from.
    copies[0].label = "changed";
    EXPECT_TRUE(a->label.isEmpty());
}

}  // namespace
