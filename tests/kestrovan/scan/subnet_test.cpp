/*
 * Checks how IPv4 subnet text is parsed, listed as hosts, summarised and searched for free
 * addresses, and how the machine's own address becomes a /24. The grammar and range tests are
 * tables of literals run through the public functions, so they need no network. The local-address
 * tests swap the OS query for a lambda, and their fixture clears it again after each one. The last
 * test uses the real query: it starts its own binary again in a new network namespace and tells
 * that child, through an environment variable, to run the checks.
 */
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QProcess>

#include "kestrovan/errors.h"
#include "kestrovan/log.h"
#include "kestrovan/scan/subnet.h"
#include "support/log_capture.h"

using namespace kestrovan::scan;
using kestrovan::ValueError;
using kestrovan::log::Level;
using kestrovan::test::LogCapture;

namespace {

const std::string SUBNET_LOGGER = "kestrovan.scan.subnet";

// Runs fn and returns the text of the ValueError it throws. When nothing is thrown the marker
// string comes back, so a comparison with the expected message fails readably. An exception of
// another type is not caught here and reaches gtest, which fails the test.
std::string value_error_text(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "<no ValueError>";
}

TEST(SubnetGrammar, AcceptedForms) {
    struct Case {
        const char* text;
        const char* network;
    } cases[] = {
        {"192.168.1.77/24", "192.168.1.0/24"},
        {"192.168.1.0/255.255.255.0", "192.168.1.0/24"},
        {"192.168.1.0/0.0.0.255", "192.168.1.0/24"},
        {"10.0.0.4", "10.0.0.4/32"},
        {"10.0.0.4/32", "10.0.0.4/32"},
        {"10.0.0.5/31", "10.0.0.4/31"},
        {"10.200.3.4/8", "10.0.0.0/8"},
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"255.255.255.255/0", "0.0.0.0/0"},
        {"1.2.3.4/0.0.0.0", "0.0.0.0/0"},           // a netmask first
        {"1.2.3.4/255.255.255.255", "1.2.3.4/32"},  // netmask /32 (also host mask /0)
        {"172.16.9.200/255.255.240.0", "172.16.0.0/20"},
        {"172.16.9.200/0.0.15.255", "172.16.0.0/20"},
        {"10.0.0.0/024", "10.0.0.0/24"},  // a decimal prefix length
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_subnet(QString::fromLatin1(c.text)).text(), QString::fromLatin1(c.network));
    }
}

TEST(SubnetGrammar, RejectedForms) {
    const char* cases[] = {
        "192.168.1.0/33",  "192.168.1/24",    "192.168.1.256/24", "192.168.01.0/24", "10.0.0.0/",
        "10.0.0.0/8/8",    " 10.0.0.0/8",     "10.0.0.0/8 ",      "10.0.0.0 /8",     "10.0.0.0/ 8",
        "192.168.1.0/255.0.255.0",            "10.0.0.0/255.255.255.1",             "",
        "/24",             "1.2.3.4.5",       "1.2.3.",           "1..2.3",          "0x0a.0.0.0/8",
        "10.0.0.0/+8",     "10.0.0.0/-1",     "10.0.0.0/8.0",     "::1",             "1.2.3.4/010.0.0.0",
        "1234.0.0.1",      "10.0.0.0/1000000000000",                                "\u0661.2.3.4",
        "10.0.0.0/\u0662\u0664",              "10.0.0.0\n",
    };
    // Each entry point gets the same text, since a caller may reach the grammar through any of the
    // four. fromUtf8 is needed here because some entries are not ASCII.
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_subnet(QString::fromUtf8(text)), ValueError);
        EXPECT_THROW(hosts_in_subnet(QString::fromUtf8(text)), ValueError);
        EXPECT_THROW(subnet_summary(QString::fromUtf8(text)), ValueError);
        EXPECT_THROW(free_ips(QString::fromUtf8(text), {}), ValueError);
    }
}

TEST(SubnetGrammar, AddressTextRoundTrips) {
    // Written with a different number in nearly every octet, so a swapped byte order shows:
    // 0x0A000964 splits into 0A, 00, 09, 64, which is 10.0.9.100.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0u, "0.0.0.0"}, {0xFFFFFFFFu, "255.255.255.255"}, {0x0A000964u, "10.0.9.100"}, {0x0114C707u, "1.20.199.7"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(kestrovan::scan::ipv4_text(value), text);
    // Multiplying by 0x10001 copies the 16-bit value into both halves: a = 259 (0x0103) gives
    // 0x01030103, or 1.3.1.3. The step of 7 shares no factor with 256, so each octet still runs
    // through all its values, and the product cannot exceed 32 bits.
    for (std::uint32_t a = 0; a < 0x10000u; a += 7) {
        const std::uint32_t v = a * 0x10001u;
        EXPECT_EQ(kestrovan::scan::parse_ipv4(kestrovan::scan::ipv4_text(v)), v);
    }
}

TEST(SubnetGrammar, BareAddresses) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"1.2.3.4", 0x01020304u}, {"0.0.0.0", 0u}, {"255.255.255.255", 0xffffffffu}, {"10.0.100.9", 0x0a006409u},
        {"256.0.0.1", {}}, {"01.2.3.4", {}}, {"1.2.3.04", {}}, {"1.2.3", {}}, {"1.2.3.4.", {}}, {".1.2.3", {}},
        {"1.2.3.4 ", {}}, {"", {}}, {"1.2.3.0004", {}}, {"1.2.3.4/24", {}}, {"1.2.3.٤", {}}, {"1.2.3.4.5", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_ipv4(QString::fromUtf8(c.text)), c.value) << c.text;
}

// Network and broadcast addresses are left out up to /30, so a /24 gives 256 - 2 = 254 hosts. A
// /31 gives both of its addresses and a /32 its single one.
TEST(HostsInSubnet, HostRanges) {
    const QStringList h24 = hosts_in_subnet("192.168.1.77/24");
    ASSERT_EQ(h24.size(), 254);
    EXPECT_EQ(h24.front(), "192.168.1.1");
    EXPECT_EQ(h24.back(), "192.168.1.254");
    for (int i = 0; i < h24.size(); ++i) ASSERT_EQ(h24[i], QStringLiteral("192.168.1.%1").arg(i + 1));

    const QStringList h20 = hosts_in_subnet("10.1.31.9/20");
    ASSERT_EQ(h20.size(), 4094);
    EXPECT_EQ(h20.front(), "10.1.16.1");
    EXPECT_EQ(h20[254], "10.1.16.255");  // .255 inside a /20 is a host
    EXPECT_EQ(h20[255], "10.1.17.0");
    EXPECT_EQ(h20.back(), "10.1.31.254");

    EXPECT_EQ(hosts_in_subnet("10.0.0.4/31"), QStringList({"10.0.0.4", "10.0.0.5"}));
    EXPECT_EQ(hosts_in_subnet("10.0.0.4/32"), QStringList({"10.0.0.4"}));
    EXPECT_EQ(hosts_in_subnet("10.0.0.4"), QStringList({"10.0.0.4"}));
    EXPECT_EQ(hosts_in_subnet("10.0.0.0/30"), QStringList({"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(hosts_in_subnet("255.255.255.252/30"), QStringList({"255.255.255.253", "255.255.255.254"}));
    // The last address of all: an inclusive loop on a 32-bit counter would wrap to 0 after it and
    // not end.
    EXPECT_EQ(hosts_in_subnet("255.255.255.255"), QStringList({"255.255.255.255"}));
}

TEST(HostsInSubnet, SizeCapMessageCarriesTextAsTyped) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"10.0.32.7/19", "Subnet 10.0.32.7/19 is larger than /20 (8192 addresses). Narrow the range to proceed."},
        {"10.0.0.0/16", "Subnet 10.0.0.0/16 is larger than /20 (65536 addresses). Narrow the range to proceed."},
        {"10.0.0.0/255.255.0.0",
         "Subnet 10.0.0.0/255.255.0.0 is larger than /20 (65536 addresses). Narrow the range to proceed."},
        {"0.0.0.0/0", "Subnet 0.0.0.0/0 is larger than /20 (4294967296 addresses). Narrow the range to proceed."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_error_text([&] { hosts_in_subnet(QString::fromLatin1(c.text)); }), c.message);
}

TEST(SubnetSummary, Values) {
    struct Case {
        const char* text;
        SubnetSummary expected;
    } cases[] = {
        {"192.168.1.77/24",
         {"192.168.1.0", "255.255.255.0", "/24", "192.168.1.255", "192.168.1.1", "192.168.1.254", "254"}},
        {"10.1.2.2/31", {"10.1.2.2", "255.255.255.254", "/31", "10.1.2.3", "10.1.2.2", "10.1.2.3", "1"}},
        {"10.1.2.3/32", {"10.1.2.3", "255.255.255.255", "/32", "10.1.2.3", "10.1.2.3", "10.1.2.3", "1"}},
        {"10.1.2.3/30", {"10.1.2.0", "255.255.255.252", "/30", "10.1.2.3", "10.1.2.1", "10.1.2.2", "2"}},
        {"0.0.0.0/0", {"0.0.0.0", "0.0.0.0", "/0", "255.255.255.255", "0.0.0.1", "255.255.255.254", "4294967294"}},
        {"200.1.2.3/1", {"128.0.0.0", "128.0.0.0", "/1", "255.255.255.255", "128.0.0.1", "255.255.255.254",
                         "2147483646"}},
        {"10.9.8.7/0.0.0.255", {"10.9.8.0", "255.255.255.0", "/24", "10.9.8.255", "10.9.8.1", "10.9.8.254", "254"}},
    };
    for (const auto& c : cases) EXPECT_EQ(subnet_summary(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// items() has to keep this order, so a reader may rely on position: index 2 is the cidr entry, and
// its value carries the slash.
TEST(SubnetSummary, KeysInOrder) {
    QStringList keys;
    for (const auto& [k, v] : subnet_summary("192.168.1.0/24").items()) keys << k;
    EXPECT_EQ(keys, QStringList({"network", "netmask", "cidr", "broadcast", "first_host", "last_host", "usable"}));
    EXPECT_EQ(subnet_summary("192.168.1.0/24").items()[2].second, "/24");
}

TEST(FreeIps, Cases) {
    struct Case {
        const char* name;
        const char* cidr;
        QSet<QString> seen;
        int limit;
        QStringList expected;
    } cases[] = {
        {"limit 3", "192.168.1.0/24", {"192.168.1.1", "192.168.1.2"}, 3,
         {"192.168.1.3", "192.168.1.4", "192.168.1.5"}},
        {"limit 0 still gives one", "192.168.1.0/24", {}, 0, {"192.168.1.1"}},
        {"negative limit still gives one", "192.168.1.0/24", {"192.168.1.1"}, -5, {"192.168.1.2"}},
        {"leading zeros do not match", "192.168.1.0/29", {"192.168.001.003", "192.168.1.1"}, 60,
         {"192.168.1.2", "192.168.1.3", "192.168.1.4", "192.168.1.5", "192.168.1.6"}},
        {"all seen", "10.0.0.0/30", {"10.0.0.1", "10.0.0.2"}, 60, {}},
        {"all seen, limit 0", "10.0.0.0/30", {"10.0.0.1", "10.0.0.2"}, 0, {}},
        {"a /31 has two hosts", "10.0.0.4/31", {"10.0.0.4"}, 60, {"10.0.0.5"}},
        {"a /32", "10.0.0.4", {}, 60, {"10.0.0.4"}},
        {"skips across the limit", "10.0.0.0/29", {"10.0.0.2", "10.0.0.3"}, 2, {"10.0.0.1", "10.0.0.4"}},
    };
    for (const auto& c : cases) EXPECT_EQ(free_ips(c.cidr, c.seen, c.limit), c.expected) << c.name;
}

TEST(FreeIps, DefaultLimitAndSizeCap) {
    // With .1 and .2 seen, the default limit of 60 runs from .3 to .62.
    const QStringList out = free_ips("192.168.1.0/24", {"192.168.1.1", "192.168.1.2"});
    ASSERT_EQ(out.size(), 60);
    EXPECT_EQ(out.front(), "192.168.1.3");
    EXPECT_EQ(out.back(), "192.168.1.62");
    // A limit above the number of hosts returns them all, and /20 itself is still within the cap.
    EXPECT_EQ(free_ips("10.0.0.0/20", {}, 5000).size(), 4094);
    // free_ips words its refusal differently from hosts_in_subnet: a fixed text without the subnet
    // or its size.
    for (const char* big : {"10.0.0.0/16", "10.0.0.0/19", "0.0.0.0/0"})
        EXPECT_EQ(value_error_text([&] { free_ips(big, {}); }), "Subnet larger than /20 \u2014 narrow the range.");
}

// The local-address seam: the OS query replaced for the test's duration.
class LocalAddress : public ::testing::Test {
protected:
    // The replacement lives outside the fixture object, so without this reset one test's lambda
    // would still answer in the next.
    void TearDown() override { detail::set_outbound_address_query({}); }
};

TEST_F(LocalAddress, FromTheQuery) {
    detail::set_outbound_address_query([] { return QStringLiteral("172.16.9.200"); });
    LogCapture logs;
    EXPECT_EQ(get_local_ip(), std::optional<QString>("172.16.9.200"));
    EXPECT_EQ(get_local_subnet(), "172.16.9.0/24");
    EXPECT_EQ(logs.messages(Level::Debug, SUBNET_LOGGER),
              std::vector<std::string>{"Detected local subnet (assumed /24): 172.16.9.0/24 (from 172.16.9.200)"});
    EXPECT_TRUE(logs.messages(Level::Warning).empty());
}

// The exception from the query must not reach the caller. Its text ends up in the warning, and the
// subnet function falls back to a fixed range.
TEST_F(LocalAddress, QueryFailureWarnsOnceAndFallsBack) {
    detail::set_outbound_address_query([]() -> QString { throw std::runtime_error("Network is unreachable"); });
    LogCapture logs;
    EXPECT_EQ(get_local_ip(), std::nullopt);
    EXPECT_EQ(logs.messages(Level::Warning, SUBNET_LOGGER),
              std::vector<std::string>{"Local IP detect failed (Network is unreachable)"});
    logs.clear();
    EXPECT_EQ(get_local_subnet(), "192.168.1.0/24");
    EXPECT_EQ(logs.records().size(), 1u);  // get_local_ip's warning only
}

// Here the query succeeds but its text is no address, so the failure comes when the subnet is
// built, with a warning of its own. Only the start and end of the warning are checked, because the
// reason between them is free to change.
TEST_F(LocalAddress, UnusableAddressFallsBackWithWarning) {
    detail::set_outbound_address_query([] { return QStringLiteral("not-an-address"); });
    LogCapture logs;
    EXPECT_EQ(get_local_subnet(), "192.168.1.0/24");
    const auto warnings = logs.messages(Level::Warning, SUBNET_LOGGER);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Subnet build failed (", 0), 0u);
    EXPECT_TRUE(warnings[0].ends_with("); using fallback 192.168.1.0/24")) << warnings[0];
}

// The real OS query, run in a child process inside an empty network namespace
// of its own (nothing here can reach any network).
constexpr const char* IN_NETNS_ENV = "KESTROVAN_TEST_IN_PRIVATE_NETNS";

// Plays two parts. Without the variable it is the parent, which only starts the child and judges
// its result; with the variable it is the child, which makes the real checks.
TEST(LocalAddressInPrivateNamespace, RealQuery) {
    if (std::getenv(IN_NETNS_ENV)) {
        // Child: a fresh namespace has no route at all.
        {
            LogCapture logs;
            EXPECT_EQ(get_local_ip(), std::nullopt);
            EXPECT_EQ(get_local_subnet(), "192.168.1.0/24");
            const auto warnings = logs.messages(Level::Warning, SUBNET_LOGGER);
            ASSERT_EQ(warnings.size(), 2u);  // one per get_local_ip call
            EXPECT_EQ(warnings[0], "Local IP detect failed (connect: Network is unreachable)");
            EXPECT_EQ(logs.records().size(), 2u);
        }
        // A veth pair inside the namespace with a default route: the kernel picks its address.
        for (const QStringList& args : {QStringList{"link", "add", "kv0", "type", "veth", "peer", "name", "kv1"},
                                        QStringList{"addr", "add", "172.16.9.200/16", "dev", "kv0"},
                                        QStringList{"link", "set", "kv1", "up"},
                                        QStringList{"link", "set", "kv0", "up"},
                                        QStringList{"route", "add", "default", "via", "172.16.0.1", "dev", "kv0"}})
            ASSERT_EQ(QProcess::execute("/usr/sbin/ip", args), 0) << args.join(' ').toStdString();
        EXPECT_EQ(get_local_ip(), std::optional<QString>("172.16.9.200"));
        EXPECT_EQ(get_local_subnet(), "172.16.9.0/24");
        // Ends the child here; going on would start another child from inside it.
        return;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
    char exe[4096];
    // readlink adds no terminating zero, so one byte of the buffer is kept back for it.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(IN_NETNS_ENV, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("/usr/bin/unshare",
                {"--net", "--", QString::fromLocal8Bit(exe), "--gtest_filter=LocalAddressInPrivateNamespace.RealQuery"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // An exit code of 0 is not enough: gtest also exits with 0 when the filter matches nothing or
    // the test is skipped. This line shows that the child really ran it.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

}  // namespace
