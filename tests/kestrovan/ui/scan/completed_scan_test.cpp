// The record of the last completed scan and the two toolkit answers read from it.
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "kestrovan/ui/scan/completed_scan.h"

namespace kestrovan::ui {

// GoogleTest finds this printer by argument-dependent lookup, so it must stand in the namespace of
// IpStatus and outside the unnamed one below. Without it a failed comparison would not show the
// fields in readable form. The cast is needed because a scoped enum has no stream output of its
// own.
void PrintTo(const IpStatus& s, std::ostream* os) {
    *os << "(" << s.taken_known << ", " << s.subnet_covered << ", \"" << s.detail.toStdString() << "\", "
        << static_cast<int>(s.reserved) << ")";
}

namespace {

using Reserved = IpStatus::Reserved;

// Each row is online, without a MAC and with a latency of 1.0, so cases differ just in address,
// vendor and hostname.
DeviceRef row(const QString& ip, const QString& vendor = {}, const QString& hostname = {}) {
    return std::make_shared<DeviceEntry>(QStringLiteral("online"), ip, std::nullopt, vendor, hostname, 1.0);
}

// Sets the two fields these tests vary and leaves the rest of NetworkInfo at its defaults.
scan::NetworkInfo live(const QString& ip, const QString& gateway) {
    scan::NetworkInfo info;
    info.ip = ip;
    info.gateway = gateway;
    return info;
}

QSet<QString> set_of(std::initializer_list<const char*> ips) {
    QSet<QString> out;
    for (const char* ip : ips) out.insert(QString::fromLatin1(ip));
    return out;
}

TEST(CompletedScanRecord, WithoutARecordNothingIsCoveredNotEvenTheGateway) {
    const MaybeNetworkInfo info = live(QStringLiteral("192.168.1.50"), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(taken_ips_for(std::nullopt, info, QStringLiteral("192.168.1.0/24")), std::nullopt);
    EXPECT_EQ(ip_status_for(std::nullopt, info, QStringLiteral("192.168.1.1")), IpStatus{});
    // A subnet that does not parse yields no record at all, even when there are rows to freeze.
    EXPECT_EQ(CompletedScanRecord::freeze(QStringLiteral("not a subnet"), {row(QStringLiteral("10.0.0.1"))}),
              std::nullopt);
}

TEST(CompletedScanRecord, OnlyTheSameNetworkAndPrefixGetsTheTakenSet) {
    const auto record = CompletedScanRecord::freeze(QStringLiteral("192.168.1.0/24"),
                                                    {row(QStringLiteral("192.168.1.10"))});
    ASSERT_TRUE(record);
    EXPECT_EQ(taken_ips_for(record, std::nullopt, QStringLiteral("192.168.1.77/24")), set_of({"192.168.1.10"}));
    EXPECT_EQ(taken_ips_for(record, std::nullopt, QStringLiteral("192.168.1.0/255.255.255.0")),
              set_of({"192.168.1.10"}));
    // The /25 and the /16 overlap the scanned network but have another prefix length, so they get
    // no set either. The last three are not valid subnets and must give nullopt as well, not an
    // empty set, which would mean that no address is taken.
    for (const char* other : {"192.168.1.0/25", "192.168.0.0/16", "10.0.0.0/24", "192.168.1.0/", "", "x/24"})
        EXPECT_EQ(taken_ips_for(record, std::nullopt, QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(CompletedScanRecord, TheTakenSetIsTheScannedRowsPlusTheLiveGatewayAndOwnAddress) {
    // Two addressed rows, one without an address, gateway .1 and this computer .50: exactly four.
    const auto record = CompletedScanRecord::freeze(
        QStringLiteral("192.168.1.0/24"),
        {row(QStringLiteral("192.168.1.10")), row(QStringLiteral("192.168.1.20")), row(QString())});
    ASSERT_TRUE(record);
    EXPECT_EQ(taken_set(*record, live(QStringLiteral("192.168.1.50"), QStringLiteral("192.168.1.1"))),
              set_of({"192.168.1.10", "192.168.1.20", "192.168.1.1", "192.168.1.50"}));
    // A gateway of "—" (none known) adds nothing; the own address still counts.
    EXPECT_EQ(taken_set(*record, live(QStringLiteral("192.168.1.50"), QStringLiteral("\u2014"))),
              set_of({"192.168.1.10", "192.168.1.20", "192.168.1.50"}));
    // Empty live addresses must not enter the set as an empty string, so the result equals the one
    // without any live info.
    EXPECT_EQ(taken_set(*record, live(QString(), QString())), set_of({"192.168.1.10", "192.168.1.20"}));
    EXPECT_EQ(taken_set(*record, std::nullopt), set_of({"192.168.1.10", "192.168.1.20"}));
}

TEST(CompletedScanRecord, StatusOfEachKindOfAddress) {
    // The rows are chosen for the detail text: vendor alone, vendor with hostname, a second row on
    // .20 that must lose to the first, a row with neither, and .50, which is also this computer's
    // own address.
    const auto record = CompletedScanRecord::freeze(
        QStringLiteral("192.168.1.0/24"),
        {row(QStringLiteral("192.168.1.10"), QStringLiteral("Sonos")),
         row(QStringLiteral("192.168.1.20"), QStringLiteral("Axis"), QStringLiteral("cam-1")),
         row(QStringLiteral("192.168.1.20"), QStringLiteral("Later"), QStringLiteral("second")),
         row(QStringLiteral("192.168.1.30")), row(QStringLiteral("192.168.1.50"), QStringLiteral("Dell"))});
    ASSERT_TRUE(record);
    const MaybeNetworkInfo info = live(QStringLiteral("192.168.1.50"), QStringLiteral("192.168.1.1"));
    // No row has .60, so its detail has to come from the live own address rather than from the
    // scan.
    const MaybeNetworkInfo own_only = live(QStringLiteral("192.168.1.60"), QString());

    struct Case {
        const char* ip;
        // A reference, so the optionals named in the table must outlive the array.
        const MaybeNetworkInfo& live;
        IpStatus expected;
    };
    const MaybeNetworkInfo none;
    const Case cases[] = {
        {"192.168.1.10", none, {true, true, QStringLiteral("Sonos")}},
        {"192.168.1.20", none, {true, true, QStringLiteral("Axis \u00b7 cam-1")}},  // the first row's
        {"192.168.1.30", none, {true, true, QString()}},
        {"192.168.1.1", info, {true, true, QStringLiteral("gateway")}},
        {"192.168.1.1", none, {false, true, QString()}},  // before the card has gathered
        {"192.168.1.50", info, {true, true, QStringLiteral("Dell")}},  // the row's detail wins
        {"192.168.1.60", own_only, {true, true, QStringLiteral("this device")}},
        {"192.168.1.99", info, {false, true, QString()}},
        {"192.168.1.0", info, {false, true, QString(), Reserved::network}},
        {"192.168.1.255", info, {false, true, QString(), Reserved::broadcast}},
        {"10.0.0.1", info, {}},
        {"192.168.2.10", info, {}},
        {"192.168.1.010", info, {}},
        {"not an ip", info, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ip_status_for(record, c.live, QString::fromLatin1(c.ip)), c.expected) << c.ip;
}

// A /31 has just two addresses and a /32 one, so setting aside the first and last would leave no
// usable host.
TEST(CompletedScanRecord, NetworkAndBroadcastAreReservedExceptInSlash31And32) {
    struct Case {
        const char* subnet;
        const char* ip;
        Reserved reserved;
    };
    const Case cases[] = {
        {"10.0.0.0/30", "10.0.0.0", Reserved::network}, {"10.0.0.0/30", "10.0.0.3", Reserved::broadcast},
        {"10.0.0.0/30", "10.0.0.1", Reserved::none},    {"10.0.0.0/16", "10.0.255.255", Reserved::broadcast},
        {"10.0.0.0/31", "10.0.0.0", Reserved::none},    {"10.0.0.0/31", "10.0.0.1", Reserved::none},
        {"10.0.0.7/32", "10.0.0.7", Reserved::none},
    };
    for (const Case& c : cases) {
        // No rows at all still make a record: a scan that found nothing covers its subnet all the
        // same.
        const auto record = CompletedScanRecord::freeze(QString::fromLatin1(c.subnet), {});
        ASSERT_TRUE(record) << c.subnet;
        const IpStatus status = ip_status_for(record, std::nullopt, QString::fromLatin1(c.ip));
        EXPECT_TRUE(status.subnet_covered) << c.subnet << " " << c.ip;
        EXPECT_EQ(status.reserved, c.reserved) << c.subnet << " " << c.ip;
    }
}

TEST(CompletedScanRecord, IsACopyThatLaterChangesToTheRowsDoNotReach) {
    DeviceRef device = row(QStringLiteral("192.168.1.10"), QStringLiteral("Sonos"));
    const auto record = CompletedScanRecord::freeze(QStringLiteral("192.168.1.0/24"), {device});
    ASSERT_TRUE(record);
    // The entry is shared through a pointer, so this edit would show up in the record if freeze
    // had kept the pointer instead of the values.
    device->ip = QStringLiteral("192.168.1.11");
    device->vendor = QStringLiteral("Other");
    EXPECT_EQ(ip_status_for(record, std::nullopt, QStringLiteral("192.168.1.10")),
              (IpStatus{true, true, QStringLiteral("Sonos")}));
    // The address set must be frozen too, not just the details: it holds .10 and not the new .11.
    EXPECT_EQ(record->addresses(), set_of({"192.168.1.10"}));
}

}  // namespace
}  // namespace kestrovan::ui
