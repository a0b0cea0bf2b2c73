// The developer sample set and its switch.
#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "kestrovan/ui/scan/dev_sample.h"
#include "support/scoped_env.h"

namespace kestrovan::ui {
namespace {

// The counts and row numbers below pin the sample set, so a change to villa_devices has to be
// matched here.
TEST(DevSample, VillaSetHasItsStatusesLabelsAndOneSharedAddress) {
    const std::vector<DeviceEntry> v = villa_devices();
    ASSERT_EQ(v.size(), 13u);
    std::map<QString, int> statuses;
    std::map<QString, int> ips;
    int labelled = 0, confirmed = 0;
    for (const auto& e : v) {
        ++statuses[e.status];
        ++ips[e.ip];
        if (!e.label.isEmpty()) ++labelled;
        // The confirmed flag counts on labelled rows only, so an unlabelled row may carry either
        // value.
        if (!e.label.isEmpty() && e.label_confirmed) ++confirmed;
        EXPECT_FALSE(e.mac.has_value()) << e.ip.toStdString();
        EXPECT_TRUE(e.enriched);
        EXPECT_TRUE(e.ports.empty());
        EXPECT_TRUE(e.os_hint.isEmpty());
        EXPECT_FALSE(e.name_source || e.label_source);
    }
    // The four counts add up to the 13 rows: 8 + 2 + 2 + 1.
    EXPECT_EQ(statuses, (std::map<QString, int>{{"online", 8}, {"warning", 2}, {"conflict", 2}, {"offline", 1}}));
    // Agrees with the row checks below: rows 8 and 9 have no label, which leaves 11, and rows 3
    // and 11 are unconfirmed, which leaves 9.
    EXPECT_EQ(labelled, 11);
    EXPECT_EQ(confirmed, 9);
    for (const auto& [ip, n] : ips) EXPECT_EQ(n, ip == "192.168.1.40" ? 2 : 1) << ip.toStdString();

    // Rows by number (1-based), as the set is listed.
    const auto row = [&](int n) -> const DeviceEntry& { return v[size_t(n - 1)]; };
    for (int n : {3, 11}) EXPECT_FALSE(row(n).label_confirmed) << n;
    for (int n : {8, 9}) EXPECT_TRUE(row(n).label.isEmpty()) << n;
    for (int n : {3, 8, 11}) EXPECT_TRUE(row(n).hostname.isEmpty()) << n;
    EXPECT_FALSE(row(13).latency_ms.has_value());
    EXPECT_EQ(row(12).latency_ms, 412.0);
    EXPECT_EQ(row(6).latency_ms, 96.0);
    EXPECT_EQ(row(4).label, QString::fromUtf8("Miniserver \u2014 Villa A"));
    EXPECT_EQ(row(12).label, QString::fromUtf8("Bridge \u2014 slow?"));
    EXPECT_EQ(row(1).ip, "192.168.1.1");
    EXPECT_EQ(row(13).ip, "192.168.1.81");
}

TEST(DevSample, EveryCallGivesFreshRecords) {
    std::vector<DeviceEntry> first = villa_devices();
    const std::vector<DeviceEntry> second = villa_devices();
    EXPECT_EQ(first, second);
    // Edits to one returned list must reach neither a list handed out earlier nor the next call,
    // so the entries cannot be shared between calls.
    first[0].label = "Changed";
    first[7].status = "online";
    EXPECT_EQ(villa_devices(), second);
    EXPECT_EQ(second[0].label, "Main Router");
}

TEST(DevSample, DevModeOnlyForExactlyOneReadOnEveryCall) {
    // A null value stands for an unset variable, which must read as off just like an empty one.
    test::ScopedEnv env("KESTROVAN_DEV", nullptr);
    EXPECT_FALSE(dev_mode());
    // Near misses of "1": blanks are not trimmed, a leading 1 is not enough, and words for yes do
    // not count.
    for (const char* off : {"", "0", "true", "1 ", " 1", "11", "yes"}) {
        env.set(off);
        EXPECT_FALSE(dev_mode()) << '"' << off << '"';
    }
    env.set("1");
    EXPECT_TRUE(dev_mode());
    // Turning the switch off again after it was on shows that the answer is not cached.
    env.set(nullptr);
    EXPECT_FALSE(dev_mode());
}

}  // namespace
}  // namespace kestrovan::ui
