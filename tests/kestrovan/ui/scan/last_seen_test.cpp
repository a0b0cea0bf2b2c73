// The last-seen merge and the choice of prior rows, over shared records.
#include <gtest/gtest.h>

#include <QStringList>

#include "kestrovan/ui/scan/last_seen.h"
#include "table_fixtures.h"

namespace kestrovan::ui {
namespace {

using test_rows::dev;

// These MACs double as the expected keys of prior rows; a row with no MAC is keyed by its IP
// instead.
const QString M1 = QStringLiteral("AA:00:00:00:00:01");
const QString M3 = QStringLiteral("AA:00:00:00:00:03");
const QString M4 = QStringLiteral("AA:00:00:00:00:04");
// The first value says that the rows came from a scan, the second is the site that scan was for.
const RowsOrigin SCANNED_FOR_7{true, 7};

// Keeps the order of the list, so comparisons check the order of the prior rows as well as their
// keys.
QStringList keys(const PriorDevices& prior) {
    QStringList out;
    for (const auto& [key, entry] : prior) out << key;
    return out;
}

// One prior row for each outcome: a is found by its MAC at a new address, b and c are gone, and d
// is found by its IP.
TEST(LastSeenMerge, TheFourDeviceExample) {
    auto a = dev("192.168.1.10", M1, "Acme", "a-host", 2.0, status::ONLINE, "Cam", {80});
    auto b = dev("192.168.1.20", std::nullopt, "Bvend", "b-host", 3.0, status::ONLINE, "Door", {23});
    auto c = dev("192.168.1.30", M3, "Cvend", "c-host", 4.0, status::CONFLICT, "", {443});
    auto d = dev("192.168.1.40", M4, "Dvend", "d-host", 400.0, status::WARNING);
    const PriorDevices prior = prior_devices_for_launch({a, b, c, d}, SCANNED_FOR_7, 7);
    ASSERT_EQ(keys(prior), (QStringList{M1, "192.168.1.20", M3, M4}));
    EXPECT_EQ(prior[0].second, a);  // the records themselves, not copies

    const std::vector<DeviceRef> live = {dev("192.168.1.11", M1), dev("192.168.1.40")};
    const std::vector<DeviceRef> readded = merge_last_seen(prior, live, "192.168.1.0/24");
    // This compares pointers: the merge hands back the prior records themselves, changed in place,
    // which is why b and c can be inspected directly below.
    ASSERT_EQ(readded, (std::vector<DeviceRef>{b, c}));
    EXPECT_EQ(b->status, status::OFFLINE);
    // A conflict outlives the device's absence, while an online row such as b turns offline.
    EXPECT_EQ(c->status, status::CONFLICT);
    EXPECT_EQ(d->status, status::WARNING);  // present through the MAC-less live row on its IP
    for (const DeviceRef& e : readded) {
        // Latency and ports describe a live device, so they are cleared on rows that come back;
        // vendor, host name and label stay.
        EXPECT_FALSE(e->latency_ms);
        EXPECT_TRUE(e->ports.empty());
    }
    EXPECT_EQ(b->vendor, "Bvend");
    EXPECT_EQ(b->hostname, "b-host");
    EXPECT_EQ(b->label, "Door");
}

// A prior row with a MAC is present if that MAC is live anywhere, and another MAC on its old IP
// does not count. A prior row without one is present if any live row has its IP.
TEST(LastSeenMerge, PresenceRules) {
    struct Case {
        const char* what;
        DeviceRef prior;
        std::vector<DeviceRef> live;
        bool readded;
    } cases[] = {
        {"found none", dev("10.0.0.5", M1, "", "", 1.0, status::WARNING), {}, true},
        {"same MAC, new IP", dev("10.0.0.5", M1), {dev("10.0.0.9", M1)}, false},
        {"its IP now on another MAC", dev("10.0.0.5", M1), {dev("10.0.0.5", M3)}, true},
        {"MAC-less prior, IP on a MAC row", dev("10.0.0.5"), {dev("10.0.0.5", M3)}, false},
        {"MAC-less prior, IP gone", dev("10.0.0.5"), {dev("10.0.0.6")}, true},
        {"an empty MAC counts as none", dev("10.0.0.5", QString()), {dev("10.0.0.5", M3)}, false},
    };
    for (auto& c : cases) {
        const PriorDevices prior = prior_devices_for_launch({c.prior}, SCANNED_FOR_7, 7);
        // The /24 holds every address in the cases, so presence alone decides the result.
        EXPECT_EQ(merge_last_seen(prior, c.live, "10.0.0.0/24").size(), c.readded ? 1u : 0u) << c.what;
        EXPECT_EQ(c.prior->status, c.readded ? status::OFFLINE : c.prior->status) << c.what;
    }
}

TEST(LastSeenMerge, OnlyRowsInsideTheScannedSubnetComeBack) {
    // A /24 scan's rows, then a scan of the /26 at its start.
    auto inner = dev("192.168.1.20", M1, "", "", 2.0, status::ONLINE);
    // The /26 runs from .0 to .63, so this is its last address and .64 the first one outside. The
    // row still comes back, so the broadcast address counts as inside.
    auto edge = dev("192.168.1.63", std::nullopt, "", "", 2.0, status::CONFLICT);
    auto gateway = dev("192.168.1.254", M3, "Router", "gw", 1.0, status::ONLINE, "", {80});
    auto next = dev("192.168.1.64", M4, "", "", 2.0, status::WARNING);
    const PriorDevices prior = prior_devices_for_launch({inner, edge, gateway, next}, SCANNED_FOR_7, 7);

    // With no live rows nothing can be present, so only the subnet limits what returns.
    EXPECT_EQ(merge_last_seen(prior, {}, "192.168.1.0/26"), (std::vector<DeviceRef>{inner, edge}));
    EXPECT_EQ(inner->status, status::OFFLINE);
    EXPECT_EQ(edge->status, status::CONFLICT);
    // Never asked, so left exactly as they were.
    EXPECT_EQ(gateway->status, status::ONLINE);
    EXPECT_EQ(gateway->latency_ms, 1.0);
    EXPECT_EQ(gateway->ports, std::vector<int>{80});
    EXPECT_EQ(next->status, status::WARNING);

    struct Case {
        const char* subnet;
        std::size_t readded;
    } cases[] = {
        {"192.168.1.64/26", 1},   // .64 only
        {"192.168.1.0/24", 4},    // all of them
        {"192.168.1.77/26", 1},   // host bits ignored: .64/26
        {"10.0.0.0/24", 0},       // another network: nothing comes back
        {"not a subnet", 4},      // unknown: no limit
    };
    for (const auto& c : cases) {
        // Merges write to the shared records, so each case starts again from one status. Only the
        // status is restored; cleared latency and ports stay cleared.
        for (const DeviceRef& d : {inner, edge, gateway, next}) d->status = status::ONLINE;
        EXPECT_EQ(merge_last_seen(prior, {}, c.subnet).size(), c.readded) << c.subnet;
    }
}

TEST(LastSeenMerge, PriorRowsComeOnlyFromAScanForTheSameSite) {
    auto first = dev("10.0.0.1", M1, "first");
    auto other = dev("10.0.0.2");
    auto later = dev("10.0.0.3", M1, "later");  // same key as `first`
    // With neither MAC nor IP there is no key, so this row is left out of the prior list.
    auto keyless = dev("");
    const std::vector<DeviceRef> rows = {first, other, keyless, later};

    const PriorDevices prior = prior_devices_for_launch(rows, SCANNED_FOR_7, 7);
    ASSERT_EQ(keys(prior), (QStringList{M1, "10.0.0.2"}));
    EXPECT_EQ(prior[0].second, later);

    // Rows are kept only if they came from a scan and its site equals the launch site; two missing
    // sites count as equal.
    struct Case {
        const char* what;
        RowsOrigin origin;
        std::optional<std::int64_t> launch_site;
        bool kept;
    } cases[] = {
        {"no site, then no site", {true, std::nullopt}, std::nullopt, true},
        {"site 7, then site 8", {true, 7}, 8, false},
        {"no site, then site 7", {true, std::nullopt}, 7, false},
        {"site 7, then no site", {true, 7}, std::nullopt, false},
        {"rows not from a scan", {false, 7}, 7, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prior_devices_for_launch(rows, c.origin, c.launch_site).empty(), !c.kept) << c.what;
}

}  // namespace
}  // namespace kestrovan::ui
