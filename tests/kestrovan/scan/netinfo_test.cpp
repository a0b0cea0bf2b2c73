// Choosing the adapter whose details the toolkit shows, and reading resolver
// configuration text.
#include <gtest/gtest.h>

#include "host_seams.h"
#include "kestrovan/scan/netinfo.h"
#include "kestrovan/scan/probe.h"

using namespace kestrovan::scan;
using namespace kestrovan::test;

namespace {

// The defaults describe an Ethernet adapter that is up and has no gateway, so a table row spells
// out only what makes it different. DNS servers stay empty and the DHCP flag false; a test that
// needs them builds AdapterDetails field by field.
AdapterDetails ad(const QString& name, std::optional<QString> ip, std::optional<QString> gw = std::nullopt,
                  int type = IF_TYPE_ETHERNET_CSMACD, bool up = true) {
    return AdapterDetails{name, ip, gw, {}, false, type, up};
}

TEST(AdapterDetailsSelection, Rules) {
    // The order carries the test. Adapters that must be skipped stand first, and several of them
    // have a gateway, so they would win if the filter let them through. Of the usable ones, eth0
    // without a gateway comes before wlan0 with one, which separates "first usable" from "first
    // with a gateway".
    const QList<AdapterDetails> list{
        ad("down", QString("10.0.1.2"), QString("10.0.1.1"), IF_TYPE_ETHERNET_CSMACD, false),
        ad("tun0", QString("10.8.0.2"), QString("10.8.0.1"), IF_TYPE_TUNNEL),
        ad("ppp0", QString("10.9.0.2"), QString("10.9.0.1"), IF_TYPE_PPP),
        ad("lo", QString("127.0.0.1"), std::nullopt, IF_TYPE_SOFTWARE_LOOPBACK),
        ad("ll", QString("169.254.10.1"), QString("169.254.0.1")),
        ad("noip", std::nullopt),
        ad("emptyip", QString("")),
        ad("eth0", QString("192.168.1.20")),
        ad("wlan0", QString("192.168.50.7"), QString("192.168.50.1"), IF_TYPE_IEEE80211),
    };
    struct Case {
        const char* what;
        // The address handed to get_adapter_details; nullopt asks for the default adapter instead.
        std::optional<QString> ip;
        std::optional<QString> local;
        std::optional<QString> expected;
    } cases[] = {
        {"owner of the address", QString("192.168.1.20"), std::nullopt, QString("eth0")},
        {"a tunnel's address", QString("10.8.0.2"), std::nullopt, std::nullopt},
        {"a down adapter's address", QString("10.0.1.2"), std::nullopt, std::nullopt},
        {"nobody's address", QString("10.77.0.1"), QString("192.168.50.7"), std::nullopt},
        {"empty text is an address too", QString(""), QString("192.168.1.20"), std::nullopt},
        {"outbound address", std::nullopt, QString("192.168.1.20"), QString("eth0")},
        {"outbound via a tunnel: first with a gateway", std::nullopt, QString("10.8.0.2"), QString("wlan0")},
        {"no outbound address: first with a gateway", std::nullopt, std::nullopt, QString("wlan0")},
    };
    AdaptersFnGuard g(list);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LocalIpGuard ip(c.local);
        const auto d = get_adapter_details(c.ip);
        EXPECT_EQ(d ? std::optional<QString>(d->name) : std::nullopt, c.expected);
    }
}

TEST(AdapterDetailsSelection, FirstCandidateWhenNoneHasAGatewayAndAbsentWithoutCandidates) {
    {
        // The tunnel has the only gateway but is no candidate, and neither "a" nor "b" has one, so
        // list order decides and "a" is taken.
        AdaptersFnGuard g({ad("tun0", QString("10.8.0.2"), QString("10.8.0.1"), IF_TYPE_TUNNEL), ad("a", QString("10.0.0.2")),
                           ad("b", QString("10.0.1.2"))});
        LocalIpGuard ip(std::nullopt);
        EXPECT_EQ(get_adapter_details()->name, "a");
    }
    {
        AdaptersFnGuard g({ad("tun0", QString("10.8.0.2"), QString("10.8.0.1"), IF_TYPE_TUNNEL)});
        LocalIpGuard ip(QString("10.8.0.2"));
        // With a tunnel as the only adapter, both the default choice and the tunnel's own address
        // give nothing. The field readers pass that on as nullopt, an empty list or an empty
        // string.
        EXPECT_EQ(get_adapter_details(), std::nullopt);
        EXPECT_EQ(get_adapter_details(QString("10.8.0.2")), std::nullopt);
        EXPECT_EQ(default_gateway(), std::nullopt);
        EXPECT_TRUE(dns_servers().isEmpty());
        EXPECT_EQ(dhcp_mode(QString("10.8.0.2")), "");
    }
}

TEST(AdapterDetailsProbes, ReadOneAdaptersFields) {
    AdapterDetails wlan{"wlan0", QString("192.168.50.7"), QString("192.168.50.1"), {"192.168.50.1", "1.1.1.1", "192.168.50.1"},
                        true, IF_TYPE_IEEE80211, true};
    AdapterDetails eth{"eth0", QString("10.0.0.2"), std::nullopt, {}, false, IF_TYPE_ETHERNET_CSMACD, true};
    // eth0 is listed first, but the outbound address belongs to wlan0, so calls without an address
    // read wlan0.
    AdaptersFnGuard g({eth, wlan});
    LocalIpGuard ip(QString("192.168.50.7"));
    EXPECT_EQ(default_gateway(), std::optional<QString>("192.168.50.1"));
    EXPECT_EQ(dns_servers(), QStringList({"192.168.50.1", "1.1.1.1", "192.168.50.1"}));
    EXPECT_EQ(dhcp_mode(QString("192.168.50.7")), "DHCP");
    EXPECT_EQ(dhcp_mode(QString("10.0.0.2")), "Static");
    // An address's own adapter only, even when the default one has a gateway.
    EXPECT_EQ(default_gateway(QString("10.0.0.2")), std::nullopt);
    EXPECT_EQ(default_gateway(QString("10.0.0.99")), std::nullopt);
    // Emptying the returned list must not reach the stored adapter, so the next call still gives
    // three entries.
    QStringList copy = dns_servers();
    copy.clear();
    EXPECT_EQ(dns_servers().size(), 3);
}

TEST(ResolvConf, NameserverLines) {
    const QString text =
        "# generated\n"
        "search lan\n"
        "nameserver 192.168.1.1\n"
        "nameserver   10.0.0.53  # office\n"
        "nameserver fd00::1\n"
        "nameserver 127.0.0.53\n"
        ";nameserver 9.9.9.9\n"
        "options edns0\n"
        "nameserver 010.1.1.1\n"
        "nameserver192.168.9.9\n";
    EXPECT_EQ(parse_resolv_conf_nameservers(text), QStringList({"192.168.1.1", "10.0.0.53", "127.0.0.53"}));
}

TEST(SystemAdapters, ListsThisNamespacesLoopback) {
    // Reads the kernel's tables only; nothing is sent.
    bool saw_loopback = false;
    // This goes through the real adapter list, so it needs a system whose loopback is called "lo".
    for (const auto& d : system_adapters())
        if (d.name == "lo") {
            saw_loopback = true;
            EXPECT_EQ(d.if_type, IF_TYPE_SOFTWARE_LOOPBACK);
            EXPECT_EQ(d.ip, std::optional<QString>("127.0.0.1"));
            EXPECT_FALSE(d.dhcp);
        }
    EXPECT_TRUE(saw_loopback);
}

}  // namespace
