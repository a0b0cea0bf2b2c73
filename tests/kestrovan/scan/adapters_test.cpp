// Adapter enumeration, the host's own MACs, the default subnet and the
// "This network" record over scripted enumerations.
#include <gtest/gtest.h>

#include "host_seams.h"
#include "kestrovan/scan/adapters.h"
#include "support/log_capture.h"

using namespace kestrovan::scan;
using namespace kestrovan::test;

namespace {

// Flattens each adapter to "name ip", so that one list comparison covers both the selection and
// the order.
QStringList names_ips(const QList<Adapter>& l) {
    QStringList out;
    for (const auto& a : l) out << a.name + " " + a.ip;
    return out;
}

std::shared_ptr<FakeEnumerator> abc() {
    auto e = std::make_shared<FakeEnumerator>();
    e->add("A", "aa:aa:aa:aa:aa:01", {{"192.168.1.5", "255.255.255.0"}})
        .add("B", "aa:aa:aa:aa:aa:02", {{"10.0.0.7", "255.255.255.0"}})
        .add("C", "aa:aa:aa:aa:aa:03", {{"172.20.3.4", "255.255.240.0"}});
    return e;
}

TEST(Adapters, OrderAndDefaultSubnetFirst) {
    EnumeratorGuard g(abc());
    EXPECT_EQ(names_ips(list_adapters()), QStringList({"A 192.168.1.5", "B 10.0.0.7", "C 172.20.3.4"}));
    // The adapter on the given subnet moves to the front and the others keep their order. A subnet
    // that no adapter is on, as in the next line, changes nothing.
    EXPECT_EQ(names_ips(list_adapters(QString("10.0.0.0/24"))), QStringList({"B 10.0.0.7", "A 192.168.1.5", "C 172.20.3.4"}));
    EXPECT_EQ(names_ips(list_adapters(QString("10.9.9.0/24"))), QStringList({"A 192.168.1.5", "B 10.0.0.7", "C 172.20.3.4"}));
    EXPECT_EQ(list_adapters()[2].cidr, "172.20.0.0/20");

    auto two = std::make_shared<FakeEnumerator>();
    two->add("A", "", {{"192.168.1.5", "255.255.255.0"}})
        .add("B", "", {{"10.0.0.7", "255.255.255.0"}})
        .add("D", "", {{"10.0.0.9", "255.255.255.0"}});
    // Replaces the first enumerator while the outer guard is still alive; the guards unwind in
    // reverse order.
    EnumeratorGuard g2(two);
    // Both B and D are on the subnet, so both move ahead of A and stay in their own order.
    EXPECT_EQ(names_ips(list_adapters(QString("10.0.0.0/24"))), QStringList({"B 10.0.0.7", "D 10.0.0.9", "A 192.168.1.5"}));
}

TEST(Adapters, UpStateAndAddressFilters) {
    auto e = std::make_shared<FakeEnumerator>();
    e->add("down0", "aa:00:00:00:00:01", {{"10.1.0.2", "255.255.255.0"}})
        .add("nostate", "aa:00:00:00:00:02", {{"10.2.0.2", "255.255.255.0"}})
        .add("mixed", "aa:00:00:00:00:03", {{"169.254.10.20", "255.255.0.0"}, {"192.168.5.7", "255.255.255.0"}})
        .add("lo", "00:00:00:00:00:00", {{"127.0.0.1", "255.0.0.0"}})
        .add("two", "aa-bb-cc-dd-ee-ff", {{"10.3.0.2", "255.255.255.0"}, {"10.4.0.2", "255.255.255.0"}, {"", "255.0.0.0"}});
    // "nostate" is left out on purpose: an adapter whose state is unknown is kept, and only a
    // known down state removes it. "lo" is up but is dropped for its loopback address, and "mixed"
    // loses just its 169.254 link-local address.
    e->up = {{"down0", false}, {"mixed", true}, {"lo", true}, {"two", true}};
    EnumeratorGuard g(e);
    const auto l = list_adapters();
    EXPECT_EQ(names_ips(l), QStringList({"nostate 10.2.0.2", "mixed 192.168.5.7", "two 10.3.0.2", "two 10.4.0.2"}));
    // MACs are listed in upper case with dashes, whatever the source used; local_ip_macs below
    // gives colons instead.
    EXPECT_EQ(l[2].mac, "AA-BB-CC-DD-EE-FF");
    // Each address of an adapter becomes its own entry, repeating the name and the MAC.
    EXPECT_EQ(l[3].mac, l[2].mac);
    EXPECT_EQ(l[2].name, l[3].name);
}

TEST(Adapters, NetmaskForms) {
    struct Case {
        QString ip;
        std::optional<QString> mask;
        std::optional<QString> cidr;  // absent: the address is dropped
        QString netmask;
    } cases[] = {
        {"192.168.1.37", QString("255.255.255.240"), QString("192.168.1.32/28"), "255.255.255.240"},
        {"192.168.1.37", std::nullopt, QString("192.168.1.0/24"), "255.255.255.0"},
        {"192.168.1.37", QString(""), QString("192.168.1.0/24"), "255.255.255.0"},
        {"192.168.1.37", QString("0.0.0.15"), QString("192.168.1.32/28"), "0.0.0.15"},
        {"192.168.1.37", QString("22"), QString("192.168.0.0/22"), "22"},
        {"192.168.1.37", QString("255.255.255.255"), QString("192.168.1.37/32"), "255.255.255.255"},
        {"10.0.0.4", QString("255.255.255.254"), QString("10.0.0.4/31"), "255.255.255.254"},
        {"10.1.2.3", QString("255.255.0.0"), QString("10.1.0.0/16"), "255.255.0.0"},
        {"192.168.1.37", QString("255.0.255.0"), std::nullopt, ""},
        {"192.168.1.370", QString("255.255.255.0"), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.ip + " " + c.mask.value_or("(none)")).toStdString());
        auto e = std::make_shared<FakeEnumerator>();
        // The second address is valid in each case, which shows that a bad one removes only itself
        // and not the whole adapter.
        e->add("eth0", "", {{c.ip, c.mask}, {"10.200.0.1", "255.255.255.0"}});
        EnumeratorGuard g(e);
        const auto l = list_adapters();
        ASSERT_EQ(l.size(), c.cidr ? 2 : 1);
        if (c.cidr) {
            EXPECT_EQ(l[0].cidr, *c.cidr);
            EXPECT_EQ(l[0].netmask, c.netmask);
        }
    }
}

TEST(Adapters, EnumerationFailuresWarnOnceAndDegrade) {
    // The fake can fail at two points, when it is loaded or when it is queried. Both must lead to
    // the same empty results and differ only in the warning text.
    for (bool at_load : {true, false}) {
        auto e = abc();
        (at_load ? e->load_error : e->query_error) = "boom";
        EnumeratorGuard g(e);
        LocalIpGuard ip(QString("10.0.0.7"));
        LogCapture logs;
        EXPECT_TRUE(list_adapters().isEmpty());
        // Read after a single list_adapters call, so the count covers that call and not the ones
        // below.
        const auto w = logs.messages(kestrovan::log::Level::Warning, "kestrovan.scan.adapters");
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0], at_load ? "fakeifs unavailable (boom); adapter enumeration disabled"
                                : "fakeifs adapter enumeration failed (boom)");
        EXPECT_TRUE(local_ip_macs().isEmpty());
        EXPECT_EQ(default_subnet(), "10.0.0.0/24");  // get_local_subnet()
        EXPECT_EQ(network_info(), std::nullopt);
    }
}

TEST(Adapters, LocalIpMacs) {
    auto e = std::make_shared<FakeEnumerator>();
    // "eth0" and "dup" share one address and "nomac" has no MAC to report, so three records leave
    // a single entry.
    e->add("eth0", "aa-bb-cc-dd-ee-01", {{"10.0.0.2", "255.255.255.0"}})
        .add("nomac", "", {{"10.0.1.2", "255.255.255.0"}})
        .add("dup", "aa:bb:cc:dd:ee:02", {{"10.0.0.2", "255.255.255.0"}});
    EnumeratorGuard g(e);
    const auto m = local_ip_macs();
    EXPECT_EQ(m.size(), 1);
    EXPECT_EQ(m.value("10.0.0.2"), "AA:BB:CC:DD:EE:02");  // the later record wins
    LocalIpGuard ip(QString("10.0.0.2"));
    EXPECT_EQ(default_subnet(), "10.0.0.0/24");
}

TEST(Adapters, NoLinkFamilyMeansNoMac) {
    auto e = abc();
    // Without link-layer records the addresses are still listed, but each MAC is empty and the map
    // from address to MAC has nothing to hold.
    e->link_family = false;
    EnumeratorGuard g(e);
    for (const auto& a : list_adapters()) EXPECT_TRUE(a.mac.isEmpty());
    EXPECT_TRUE(local_ip_macs().isEmpty());
}

TEST(DefaultSubnet, FollowsTheOutboundAdapterElseTheFirstUpOne) {
    auto slash28 = std::make_shared<FakeEnumerator>();
    slash28->add("eth0", "", {{"192.168.7.20", "255.255.255.0"}}).add("site", "", {{"10.5.5.37", "255.255.255.240"}});
    auto wide = std::make_shared<FakeEnumerator>();
    wide->add("eth0", "", {{"172.16.9.200", "255.255.0.0"}});
    auto none = std::make_shared<FakeEnumerator>();
    struct Case {
        const char* what;
        std::shared_ptr<FakeEnumerator> e;
        std::optional<QString> local;
        QString expected;
    } cases[] = {
        {"outbound adapter's real mask", slash28, QString("10.5.5.37"), "10.5.5.32/28"},
        {"not clamped", wide, QString("172.16.9.200"), "172.16.0.0/16"},
        {"outbound address on no adapter", slash28, QString("10.9.8.7"), "10.9.8.0/24"},
        {"no default route: first up adapter", slash28, std::nullopt, "192.168.7.0/24"},
        {"no default route, no adapter", none, std::nullopt, "192.168.1.0/24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnumeratorGuard g(c.e);
        // An absent value stands for a host without a default route.
        LocalIpGuard ip(c.local);
        EXPECT_EQ(default_subnet(), c.expected);
    }
}

// ---- network_info -------------------------------------------------------------

AdapterDetails details(const QString& name, const QString& ip, std::optional<QString> gw, QStringList dns, bool dhcp) {
    // The interface type and the final flag are the same for each record, so the tests vary only
    // the name, address, gateway, DNS servers and DHCP setting.
    return AdapterDetails{name, ip, gw, dns, dhcp, IF_TYPE_ETHERNET_CSMACD, true};
}

TEST(NetworkInfo, DescribesTheOutboundAdapterWithItsOwnDetails) {
    auto e = std::make_shared<FakeEnumerator>();
    e->add("wlan0", "aa-bb-cc-dd-ee-ff", {{"192.168.1.20", "255.255.255.0"}})
        .add("eth1", "", {{"10.0.0.5", std::nullopt}})
        .add("eth2", "", {{"10.0.0.5", "255.255.0.0"}});
    EnumeratorGuard g(e);
    // Details exist for wlan0 and eth1 but not for eth2, the second holder of 10.0.0.5.
    AdaptersFnGuard d({details("wlan0", "192.168.1.20", QString("192.168.1.1"), {"192.168.1.1", "8.8.8.8"}, true),
                       details("eth1", "10.0.0.5", std::nullopt, {}, false)});
    {
        LocalIpGuard ip(QString("192.168.1.20"));
        // Two DNS servers are configured and only the first is shown.
        EXPECT_EQ(network_info(), std::optional<NetworkInfo>(NetworkInfo{"wlan0", "192.168.1.20", "192.168.1.0/24",
                                                                          "255.255.255.0", "AA-BB-CC-DD-EE-FF",
                                                                          "192.168.1.1", "192.168.1.1", "DHCP"}));
    }
    {
        // Two records with the address: the earlier; no gateway, no DNS, no MAC.
        LocalIpGuard ip(QString("10.0.0.5"));
        const QString dash = QString(QChar(0x2014));
        EXPECT_EQ(network_info(), std::optional<NetworkInfo>(NetworkInfo{"eth1", "10.0.0.5", "10.0.0.0/24", "255.255.255.0",
                                                                          dash, dash, dash, "Static"}));
    }
    // Neither an outbound address that no adapter holds nor a missing one leaves the record empty.
    for (std::optional<QString> local : {std::optional<QString>(QString("169.254.3.3")), std::optional<QString>()}) {
        LocalIpGuard ip(local);
        EXPECT_EQ(network_info()->adapter, "wlan0");  // the first listed adapter
    }
}

TEST(NetworkInfo, UnknownModeWhenNoDetailsQualify) {
    auto e = std::make_shared<FakeEnumerator>();
    e->add("eth0", "aa:00:00:00:00:01", {{"10.0.0.5", "255.255.255.0"}});
    EnumeratorGuard g(e);
    AdaptersFnGuard d({details("eth0", "10.0.0.6", QString("10.0.0.1"), {"10.0.0.1"}, true)});
    LocalIpGuard ip(QString("10.0.0.5"));
    const QString dash = QString(QChar(0x2014));
    // The adapter's own values are still filled in; the gateway, the DNS server and the mode
    // become dashes, so an unknown mode isn't reported as "Static".
    EXPECT_EQ(network_info(), std::optional<NetworkInfo>(NetworkInfo{"eth0", "10.0.0.5", "10.0.0.0/24", "255.255.255.0",
                                                                      "AA:00:00:00:00:01", dash, dash, dash}));
}

}  // namespace
