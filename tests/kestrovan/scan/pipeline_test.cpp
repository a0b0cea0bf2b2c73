// run_scan against injected seams: nothing here touches the network.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrovan/authorization.h"
#include "kestrovan/errors.h"
#include "kestrovan/scan/arp/resolver.h"
#include "kestrovan/scan/core/fallback_tiers.h"
#include "kestrovan/scan/core/ping.h"
#include "kestrovan/scan/core/pipeline.h"
#include "kestrovan/scan/core/sendarp_tier.h"
#include "kestrovan/scan/diag.h"
#include "support/log_capture.h"

using namespace kestrovan;
using namespace kestrovan::scan;
using namespace std::chrono_literals;
using kestrovan::test::LogCapture;

namespace {

const QString OWN_IP = QStringLiteral("10.4.7.19");

// Gives the same answer each time and counts the questions, so a test can tell a refusal from a
// gate that was not asked at all or was asked twice.
class FixedAuth final : public AuthorizationProvider {
public:
    explicit FixedAuth(bool answer) : _answer(answer) {}
    bool is_authorized() override {
        ++calls;
        return _answer;
    }
    void record_acknowledgment() override {}
    int calls = 0;

private:
    bool _answer;
};

// Latency and ttl have values by default so that tests can follow them into the finished row; the
// MAC is absent unless given, because many rules depend on its absence.
Discovered host(const char* ip, std::optional<QString> mac = std::nullopt, std::optional<double> latency = 1.5,
                std::optional<int> ttl = 64) {
    return Discovered{QString::fromLatin1(ip), std::move(mac), latency, ttl};
}

// The number becomes two upper-case hex digits: 5 gives AA:BB:CC:00:00:05 and 21 gives
// AA:BB:CC:00:00:15. Values up to 255 keep the usual MAC length.
QString mac_n(int n) { return QStringLiteral("AA:BB:CC:00:00:%1").arg(n, 2, 16, QLatin1Char('0')).toUpper(); }

// Records every outside call a scan makes.
struct Probe {
    int local_ip_calls = 0;
    int local_subnet_calls = 0;
    int scan_mode_calls = 0;
    int npcap_calls = 0;
    int local_macs_calls = 0;
    int tier_calls = 0;
    int enrich_calls = 0;
    int label_calls = 0;
    std::vector<QString> mode_calls;
    std::vector<DeviceEntry> discovered;
    std::vector<DeviceEntry> devices;
    std::vector<std::pair<int, int>> progress;
    // One list shared by all callbacks, since the separate vectors cannot show how calls of
    // different kinds interleave.
    std::vector<std::string> events;  // callback order
    std::vector<QString> enriched_macs;
    // The outer optional must hold a value, because the fake get_local_ip dereferences it. "No
    // local address" is therefore written as an assigned empty std::optional<QString>; assigning
    // std::nullopt would clear the outer level instead.
    std::optional<std::optional<QString>> local_ip = OWN_IP;
    IpMacMap own_macs{{OWN_IP, QStringLiteral("11:22:33:44:55:66")}};
};

// Options with every host facility replaced and every callback recorded; the
// real tiers and the real enrichment are made to fail loudly.
ScanOptions options_for(Probe& p) {
    // The lambdas below keep a reference to the probe, so it has to outlive the options, their
    // copies and the scan that runs on them.
    ScanOptions o;
    o.env.get_local_ip = [&p] {
        ++p.local_ip_calls;
        return *p.local_ip;
    };
    o.env.get_local_subnet = [&p] {
        ++p.local_subnet_calls;
        return QStringLiteral("10.4.7.0/24");
    };
    o.env.scan_mode = [&p] {
        ++p.scan_mode_calls;
        return QStringLiteral("sendarp");
    };
    o.env.has_npcap = [&p] {
        ++p.npcap_calls;
        return false;
    };
    o.env.local_ip_macs = [&p] {
        ++p.local_macs_calls;
        return p.own_macs;
    };
    // The parameter pack lets one lambda stand in for tiers with different signatures. The
    // co_return after the throw is not reached; it is there to make the body a coroutine that
    // yields a Task.
    auto no_tier = [](auto...) -> Task<std::vector<Discovered>> {
        throw std::logic_error("real tier reached in a unit test");
        co_return std::vector<Discovered>{};
    };
    o.env.discover_via_sendarp = no_tier;
    o.env.discover_via_arp = no_tier;
    o.env.discover_via_tcp = no_tier;
    // Finishes without suspending, so with this default the hosts are enriched one after another
    // in list order. Tests about concurrency or finishing order replace it with a version that
    // sleeps.
    o.enrich = [&p](QString ip, std::optional<QString> mac, std::optional<int> ttl,
                    std::optional<double> latency) -> Task<DeviceEntry> {
        ++p.enrich_calls;
        p.enriched_macs.push_back(mac.value_or(QStringLiteral("-")));
        DeviceEntry e(QStringLiteral("online"), ip, mac, QStringLiteral("Vendor"), QStringLiteral("name"), latency);
        e.label = QStringLiteral("Suggested");
        e.label_source = QStringLiteral("port_match");
        // The hint depends on ttl alone, which lets a test read from the finished row whether the
        // ttl was passed along.
        e.os_hint = ttl ? QStringLiteral("Linux-based") : QString();
        co_return e;
    };
    o.on_mode = [&p](const QString& m) {
        p.mode_calls.push_back(m);
        p.events.push_back("mode");
    };
    o.on_discovered = [&p](const DeviceEntry& e) {
        p.discovered.push_back(e);
        p.events.push_back("discovered " + e.ip.toStdString());
    };
    o.on_device = [&p](const DeviceEntry& e) {
        p.devices.push_back(e);
        p.events.push_back("device " + e.ip.toStdString());
    };
    o.on_progress = [&p](int done, int total) {
        p.progress.emplace_back(done, total);
        // The event carries no numbers; the done and total pair is kept in the progress vector.
        p.events.push_back("progress");
    };
    return o;
}

DiscoverFn returning(std::vector<Discovered> hosts) {
    // The list is captured by value, so the same options can be scanned more than once. The
    // capture lives in the lambda object and not in the coroutine frame, so that object must stay
    // alive until its task has ended.
    return [hosts]() -> Task<std::vector<Discovered>> { co_return hosts; };
}

ScanResult scan_now(std::optional<QString> target, ScanOptions o) {
    // Runs the loop until the scan has finished and hands back its result or its exception.
    // Options arrive by value, so moving them into run_scan leaves the caller's copy usable for
    // another scan.
    return run_task<ScanResult>([&]() -> Task<ScanResult> { return run_scan(target, std::move(o)); });
}

std::vector<std::string> core_messages(const LogCapture& log, kestrovan::log::Level level) {
    return log.messages(level, "kestrovan.scan.core");
}

}  // namespace

// ---- gate and subnet ----------------------------------------------------------

TEST(Pipeline, RefusedGateDoesNothingElse) {
    Probe p;
    auto o = options_for(p);
    auto auth = std::make_shared<FixedAuth>(false);
    o.authorization = auth;
    o.sendarp_discover = [&p]() -> Task<std::vector<Discovered>> {
        ++p.tier_calls;
        co_return std::vector<Discovered>{};
    };
    // Polling the stop flag leaves an event too, so the empty event list below also shows that a
    // refused scan does not even look at the flag.
    o.is_cancelled = [&p] {
        p.events.push_back("poll");
        return false;
    };
    LogCapture log;
    try {
        scan_now(std::nullopt, o);
        FAIL() << "no error";
    } catch (const ScanNotAuthorizedError& e) {
        EXPECT_EQ(e.text(), QString::fromUtf8(SCAN_BLOCKED_TEXT));
    }
    EXPECT_EQ(auth->calls, 1);
    EXPECT_TRUE(log.records().empty());
    EXPECT_TRUE(p.events.empty());
    // The counters only go up, so a sum of zero means that each one is zero.
    EXPECT_EQ(p.local_ip_calls + p.local_subnet_calls + p.scan_mode_calls + p.npcap_calls + p.tier_calls, 0);
}

TEST(Pipeline, NoProviderMeansNoCheckAndAnAllowingOneIsAskedOnce) {
    for (bool with_provider : {false, true}) {
        Probe p;
        auto o = options_for(p);
        auto auth = std::make_shared<FixedAuth>(true);
        // The provider object exists in both rounds but is handed over only in the second, so its
        // count is 0 without the hand-over and exactly 1 with it.
        if (with_provider) o.authorization = auth;
        o.sendarp_discover = returning({host("10.4.7.2", mac_n(2))});
        auto r = scan_now(std::nullopt, o);
        EXPECT_EQ(r.devices.size(), 1u);
        EXPECT_EQ(auth->calls, with_provider ? 1 : 0);
    }
}

TEST(Pipeline, BlankTargetIsNoSubnet) {
    // A target that is given but blank differs from no target: it is an error and does not fall
    // back to the local subnet. Tabs, newlines and the control character 0x1F count as blank as
    // well.
    for (const QString& target : {QString(), QStringLiteral("   "), QStringLiteral("\t\n "), QStringLiteral("\x1f ")}) {
        Probe p;
        auto o = options_for(p);
        try {
            scan_now(target, o);
            FAIL() << "no error for '" << target.toStdString() << "'";
        } catch (const NoActiveNetworkError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("No subnet to scan — select a network adapter."));
        }
        // The local address was not looked up, so the target is judged before any adapter is
        // consulted.
        EXPECT_EQ(p.local_ip_calls, 0);
        EXPECT_TRUE(p.mode_calls.empty());
    }
}

TEST(Pipeline, NoTargetAndNoLocalAddressIsNoAdapter) {
    Probe p;
    // Empties the inner optional only: the look-up runs and reports that there is no address.
    p.local_ip = std::optional<QString>();
    auto o = options_for(p);
    LogCapture log;
    try {
        scan_now(std::nullopt, o);
        FAIL() << "no error";
    } catch (const NoActiveNetworkError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("No active network adapter detected — connect to the site network before scanning."));
    }
    // Both checks fix the order: the missing address ends the scan before a mode is announced and
    // before the subnet is asked for.
    EXPECT_TRUE(p.mode_calls.empty());
    EXPECT_EQ(p.local_subnet_calls, 0);
}

TEST(Pipeline, NoTargetScansTheLocalSlash24) {
    Probe p;
    auto o = options_for(p);
    // Without a mode in the options the scan has to ask the host which one to use, which the
    // scan_mode counter confirms below.
    o.mode.reset();
    o.sendarp_discover = returning({});
    LogCapture log;
    auto r = scan_now(std::nullopt, o);
    EXPECT_EQ(r.cidr, QStringLiteral("10.4.7.0/24"));
    // A /24 has 256 addresses; without the network and broadcast addresses 254 are left to scan.
    EXPECT_EQ(r.hosts_scanned, 254);
    EXPECT_EQ(r.mode, QStringLiteral("sendarp"));
    // The inverse of the fake has_npcap, which answers false.
    EXPECT_TRUE(r.npcap_missing);
    EXPECT_EQ(p.scan_mode_calls, 1);
    EXPECT_EQ(p.npcap_calls, 1);
    EXPECT_EQ(core_messages(log, kestrovan::log::Level::Info),
              std::vector<std::string>{"Starting sendarp scan of 10.4.7.0/24 (254 hosts)"});
}

TEST(Pipeline, BadSubnetFailsAfterOnMode) {
    struct Case {
        // The /16 is well formed but too large: 65536 addresses against the 4096 of a /20. The
        // other two are malformed, one by a leading space that is not trimmed away, one by having
        // three octets.
        const char* target;
        const char* must_contain;
    } cases[] = {
        {"10.0.0.0/16", "Subnet 10.0.0.0/16 is larger than /20 (65536 addresses). Narrow the range to proceed."},
        {" 192.168.1.0/24", ""},
        {"192.168.1/24", ""},
    };
    for (const auto& c : cases) {
        Probe p;
        auto o = options_for(p);
        o.mode = QStringLiteral("tcp");
        o.tcp_discover = [&p](QStringList) -> Task<std::vector<Discovered>> {
            ++p.tier_calls;
            co_return std::vector<Discovered>{};
        };
        LogCapture log;
        try {
            scan_now(QString::fromLatin1(c.target), o);
            FAIL() << "no error for " << c.target;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.must_contain), std::string::npos) << e.what();
        }
        // The mode is announced before the subnet is parsed, so a bad subnet still produces one
        // on_mode call. The start message and the tier come after parsing and must not appear.
        EXPECT_EQ(p.mode_calls, std::vector<QString>{QStringLiteral("tcp")}) << c.target;
        EXPECT_EQ(p.tier_calls, 0);
        EXPECT_TRUE(core_messages(log, kestrovan::log::Level::Info).empty());
    }
}

// ---- tier dispatch --------------------------------------------------------------

TEST(Pipeline, ModeSelectsTheTierAndIsReportedUnchanged) {
    struct Case {
        // An unknown mode such as "warp-drive" runs the TCP tier, yet the result repeats the given
        // text and not the name of the tier that ran.
        QString mode;
        const char* tier;
        const char* trace_method;
    } cases[] = {
        {QStringLiteral("sendarp"), "sendarp", "SendARP"},
        {QStringLiteral("arp"), "arp", "ARP"},
        {QStringLiteral("tcp"), "tcp", "TCP-fallback"},
        {QStringLiteral("warp-drive"), "tcp", "TCP-fallback"},
    };
    // The developer trace shows the method; switched off again however the test ends.
    struct DevTrace {
        DevTrace() { setenv("KESTROVAN_DEV", "1", 1); }
        ~DevTrace() {
            unsetenv("KESTROVAN_DEV");
            detail::reset_trace_handler();
        }
    } dev_trace;
    for (const auto& c : cases) {
        // A tier can be replaced at two levels. The sendarp_discover family takes the place of the
        // whole call and gets no timeout or stop flag; the env functions stand where the real
        // tiers stand and receive all their arguments.
        for (bool injected : {true, false}) {
            Probe p;
            auto o = options_for(p);
            o.mode = c.mode;
            // Each fake adds its name, so comparing with a one-element list shows both that the
            // right tier ran and that no second one did.
            std::vector<std::string> ran;
            std::optional<double> timeout_seen;
            // Starts at -1, a size no list can have, so a TCP tier that was not reached cannot
            // pass for one with an empty host list.
            int host_list_size = -1;
            const std::vector<Discovered> found{host("10.9.0.5", mac_n(5))};
            if (injected) {
                o.sendarp_discover = [&, found]() -> Task<std::vector<Discovered>> {
                    ran.push_back("sendarp");
                    co_return found;
                };
                o.arp_discover = [&, found]() -> Task<std::vector<Discovered>> {
                    ran.push_back("arp");
                    co_return found;
                };
                o.tcp_discover = [&, found](QStringList hosts) -> Task<std::vector<Discovered>> {
                    ran.push_back("tcp");
                    host_list_size = static_cast<int>(hosts.size());
                    co_return found;
                };
            } else {
                // Builds a fake for the two tiers that take a CIDR. The TCP tier needs its own
                // below because it receives the expanded host list instead.
                auto tier = [&, found](const char* name) {
                    return [&, found, name](QString cidr, IsCancelled, double timeout,
                                            OnHost) -> Task<std::vector<Discovered>> {
                        EXPECT_EQ(cidr, QStringLiteral("10.9.0.0/28"));
                        ran.push_back(name);
                        timeout_seen = timeout;
                        co_return found;
                    };
                };
                o.env.discover_via_sendarp = tier("sendarp");
                o.env.discover_via_arp = tier("arp");
                o.env.discover_via_tcp = [&, found](QStringList hosts, IsCancelled, double timeout,
                                                    OnHost) -> Task<std::vector<Discovered>> {
                    ran.push_back("tcp");
                    host_list_size = static_cast<int>(hosts.size());
                    timeout_seen = timeout;
                    co_return found;
                };
                // The value has an exact binary form and is only passed along, so comparing
                // doubles for equality is sound here.
                o.ping_timeout = 0.25;
            }
            LogCapture log;
            auto r = scan_now(QStringLiteral("10.9.0.0/28"), o);
            EXPECT_EQ(ran, std::vector<std::string>{c.tier}) << c.mode.toStdString();
            EXPECT_EQ(r.mode, c.mode);
            // A mode set in the options replaces the host's own choice, which is then not asked
            // for.
            EXPECT_EQ(p.scan_mode_calls, 0);
            // A /28 holds 16 addresses, 14 of them hosts. The TCP tier's list must have the same
            // length as the reported count.
            EXPECT_EQ(r.hosts_scanned, 14);
            if (std::string(c.tier) == "tcp") {
                EXPECT_EQ(host_list_size, 14);
            }
            if (!injected) {
                EXPECT_EQ(timeout_seen, std::optional<double>(0.25));
            }
            auto traces = log.messages(kestrovan::log::Level::Info, "kestrovan.scan.diag");
            ASSERT_EQ(traces.size(), 1u);
            // The "method=" in front and the space behind pin the whole word; searching for "ARP"
            // alone would also match "SendARP".
            EXPECT_NE(traces[0].find(std::string("method=") + c.trace_method + " "), std::string::npos) << traces[0];
        }
    }
}

TEST(Pipeline, TierErrorEndsTheScan) {
    Probe p;
    auto o = options_for(p);
    // The exception leaves the tier's coroutine and must come out of run_scan unchanged, not be
    // turned into an empty result.
    o.sendarp_discover = []() -> Task<std::vector<Discovered>> {
        throw std::runtime_error("resolver exploded");
        co_return std::vector<Discovered>{};
    };
    EXPECT_THROW(scan_now(QStringLiteral("10.9.0.0/28"), o), std::runtime_error);
    EXPECT_EQ(p.enrich_calls, 0);
}

// ---- streaming ------------------------------------------------------------------

TEST(Pipeline, InjectedHostsAreStreamedInOrderThenEnriched) {
    Probe p;
    auto o = options_for(p);
    // Host .8 stands before .3 on purpose: rows follow the order of the tier's answer, not the
    // numeric order of addresses.
    o.sendarp_discover = returning({host("10.4.7.8", mac_n(8)), host("10.4.7.3", mac_n(3))});
    auto r = scan_now(std::nullopt, o);
    // Every host is announced before the first one is enriched, and each finished device is
    // reported before its progress tick.
    EXPECT_EQ(p.events, (std::vector<std::string>{"mode", "discovered 10.4.7.8", "discovered 10.4.7.3",
                                                  "device 10.4.7.8", "progress", "device 10.4.7.3", "progress"}));
    ASSERT_EQ(p.discovered.size(), 2u);
    for (const auto& e : p.discovered) {
        EXPECT_FALSE(e.enriched);
        EXPECT_EQ(e.status, QStringLiteral("online"));
        EXPECT_TRUE(e.hostname.isEmpty());
        EXPECT_EQ(e.latency_ms, std::optional<double>(1.5));  // the echo's, shown once the row settles
    }
    EXPECT_EQ(p.discovered[0].mac, mac_n(8));
    ASSERT_EQ(r.devices.size(), 2u);
    // The row key is what ties a finished device to the row announced earlier, so it must not
    // change during enrichment.
    EXPECT_EQ(r.devices[0].row_key(), p.discovered[0].row_key());
    EXPECT_EQ(r.devices[0].latency_ms, std::optional<double>(1.5));
    EXPECT_EQ(r.devices[0].os_hint, QStringLiteral("Linux-based"));  // ttl reached the enrich function
}

TEST(Pipeline, CatchUpStreamsOnlyKeysTheTierDidNotStream) {
    Probe p;
    auto o = options_for(p);
    // The tier streams .2 and .3 (.3 without its MAC), forgets .4, returns all three with MACs.
    o.env.discover_via_sendarp = [](QString, IsCancelled, double, OnHost on_host) -> Task<std::vector<Discovered>> {
        on_host(host("10.4.7.2", mac_n(2)));
        on_host(host("10.4.7.3"));
        co_return std::vector<Discovered>{host("10.4.7.2", mac_n(2)), host("10.4.7.3", mac_n(3)),
                                          host("10.4.7.4", mac_n(4))};
    };
    scan_now(std::nullopt, o);
    std::vector<QString> keys;
    for (const auto& e : p.discovered) keys.push_back(e.row_key());
    // The row key is the MAC if there is one and the IP otherwise. Host .3 was streamed under its
    // IP and returns with a MAC, which is a new key, so it appears twice; .2 keeps its key and is
    // not repeated; .4 is announced for the first time. That gives four announcements for three
    // devices.
    EXPECT_EQ(keys, (std::vector<QString>{mac_n(2), QStringLiteral("10.4.7.3"), mac_n(3), mac_n(4)}));
    EXPECT_EQ(p.devices.size(), 3u);
}

TEST(Pipeline, TwoReturnedHostsWithOneKeyAreStreamedOnce) {
    Probe p;
    auto o = options_for(p);
    // An empty map that is given explicitly keeps the scan from reading the adapters, so both
    // hosts stay without a MAC and share the key 10.4.7.5.
    o.local_macs = IpMacMap{};
    o.sendarp_discover = returning({host("10.4.7.5"), host("10.4.7.5")});
    scan_now(std::nullopt, o);
    EXPECT_EQ(p.discovered.size(), 1u);
    // Removing duplicates affects the announcements only; both returned entries still go through
    // enrichment.
    EXPECT_EQ(p.enrich_calls, 2);
}

// ---- own-host MAC stamping --------------------------------------------------------

TEST(Pipeline, OwnHostStampingReadsTheAdaptersOnceOrNever) {
    struct Case {
        const char* name;
        // Absent means that the scan reads the adapters itself, and only when some host lacks a
        // MAC. A given map is used as it stands, even an empty one, which leaves the own host
        // without a MAC.
        std::optional<IpMacMap> local_macs;
        std::vector<Discovered> hosts;
        // The first case has two hosts without a MAC and still expects one read, so the map is
        // fetched once and then reused.
        int expected_reads;
        std::optional<QString> own_row_mac;
    } cases[] = {
        {"own host without MAC", std::nullopt,
         {host("10.4.7.19"), host("10.4.7.20"), host("10.4.7.21", mac_n(21))}, 1,
         QStringLiteral("11:22:33:44:55:66")},
        {"given empty map", IpMacMap{}, {host("10.4.7.19"), host("10.4.7.20")}, 0, std::nullopt},
        {"given map", IpMacMap{{OWN_IP, QStringLiteral("DE:AD:BE:EF:00:01")}}, {host("10.4.7.19")}, 0,
         QStringLiteral("DE:AD:BE:EF:00:01")},
        {"every host has a MAC", std::nullopt, {host("10.4.7.19", mac_n(19)), host("10.4.7.20", mac_n(20))}, 0,
         mac_n(19)},
    };
    for (const auto& c : cases) {
        Probe p;
        auto o = options_for(p);
        o.local_macs = c.local_macs;
        o.sendarp_discover = returning(c.hosts);
        auto r = scan_now(std::nullopt, o);
        EXPECT_EQ(p.local_macs_calls, c.expected_reads) << c.name;
        ASSERT_FALSE(p.discovered.empty());
        // Each case lists the own host first, so index 0 is its row. The MAC must be there in the
        // announcement already, not only after enrichment, or the two rows would have different
        // keys.
        EXPECT_EQ(p.discovered[0].mac, c.own_row_mac) << c.name;
        ASSERT_FALSE(r.devices.empty());
        EXPECT_EQ(r.devices[0].mac, c.own_row_mac) << c.name;
        // Remote MAC-less hosts stay MAC-less.
        for (const auto& e : p.discovered) {
            // The address test has to come first: a case with a single host has no hosts[1], and
            // the short circuit keeps that index from being read there.
            if (e.ip == QStringLiteral("10.4.7.20") && c.hosts[1].mac == std::nullopt) {
                EXPECT_FALSE(e.mac) << c.name;
            }
        }
    }
}

TEST(Pipeline, TierStreamingStampsTheOwnHost) {
    Probe p;
    auto o = options_for(p);
    o.env.discover_via_sendarp = [](QString, IsCancelled, double, OnHost on_host) -> Task<std::vector<Discovered>> {
        // Streamed without a MAC, this host must be stamped on its way to on_discovered. Otherwise
        // it would be keyed by IP here and by MAC in the catch-up, and would show up twice.
        on_host(host("10.4.7.19"));
        on_host(host("10.4.7.30"));
        co_return std::vector<Discovered>{host("10.4.7.19"), host("10.4.7.30")};
    };
    scan_now(std::nullopt, o);
    ASSERT_EQ(p.discovered.size(), 2u);  // catch-up finds both keys already streamed
    EXPECT_EQ(p.discovered[0].mac, QStringLiteral("11:22:33:44:55:66"));
    EXPECT_FALSE(p.discovered[1].mac);
    // Four sightings without a MAC, two streamed and two returned, still cost a single read of the
    // adapters.
    EXPECT_EQ(p.local_macs_calls, 1);
}

// ---- stop -------------------------------------------------------------------------

TEST(Pipeline, StopDuringDiscoveryStreamsNothingFurtherAndEnrichesNothing) {
    Probe p;
    auto o = options_for(p);
    bool stop = false;
    o.is_cancelled = [&stop] { return stop; };
    o.env.discover_via_sendarp = [&stop](QString, IsCancelled cancelled, double,
                                         OnHost on_host) -> Task<std::vector<Discovered>> {
        on_host(host("10.4.7.2", mac_n(2)));
        // Set between the two on_host calls. The tier reports .3 all the same, so it is the
        // pipeline that has to drop hosts seen after the stop, and again when the tier returns its
        // list.
        stop = true;
        EXPECT_TRUE(cancelled());
        on_host(host("10.4.7.3", mac_n(3)));
        co_return std::vector<Discovered>{host("10.4.7.2", mac_n(2)), host("10.4.7.3", mac_n(3))};
    };
    auto r = scan_now(std::nullopt, o);
    ASSERT_EQ(p.discovered.size(), 1u);
    EXPECT_EQ(p.discovered[0].ip, QStringLiteral("10.4.7.2"));
    EXPECT_TRUE(r.devices.empty());
    EXPECT_EQ(r.conflicts, 0);
    // This is the size of the subnet and not a count of addresses reached, so a stop does not
    // lower it.
    EXPECT_EQ(r.hosts_scanned, 254);
    EXPECT_EQ(r.cidr, QStringLiteral("10.4.7.0/24"));
    EXPECT_EQ(p.enrich_calls, 0);
    EXPECT_TRUE(p.devices.empty());
    EXPECT_TRUE(p.progress.empty());
}

TEST(Pipeline, StopBeforeTheScanStillChecksAndAnnounces) {
    Probe p;
    auto o = options_for(p);
    o.is_cancelled = [] { return true; };
    o.env.discover_via_sendarp = [](QString, IsCancelled, double, OnHost on_host) -> Task<std::vector<Discovered>> {
        on_host(host("10.4.7.2", mac_n(2)));
        co_return std::vector<Discovered>{host("10.4.7.2", mac_n(2))};
    };
    LogCapture log;
    auto r = scan_now(std::nullopt, o);
    // The stop flag is already up, yet the mode and the start message still go out; only hosts are
    // held back.
    EXPECT_EQ(p.mode_calls.size(), 1u);
    EXPECT_EQ(core_messages(log, kestrovan::log::Level::Info).size(), 1u);
    EXPECT_TRUE(p.discovered.empty());
    EXPECT_TRUE(r.devices.empty());

    Probe blank;
    auto ob = options_for(blank);
    ob.is_cancelled = [] { return true; };
    // The blank target wins over the stop: the caller gets the error rather than an empty, stopped
    // result.
    EXPECT_THROW(scan_now(QStringLiteral(" "), ob), NoActiveNetworkError);
}

// A stop pressed while hosts wait for an enrichment slot ends them before any
// network work: only the hosts already holding a slot are enriched.
TEST(Pipeline, StopDuringEnrichmentEndsTheQueuedHosts) {
    Probe p;
    auto o = options_for(p);
    std::vector<Discovered> hosts;
    // The temporary string lives until the whole expression ends, and host() copies its text into
    // a QString, so the pointer does not dangle.
    for (int i = 1; i <= 60; ++i) hosts.push_back(host(("10.4.7." + std::to_string(i)).c_str(), mac_n(i)));
    o.sendarp_discover = returning(hosts);
    bool stop = false;
    o.is_cancelled = [&stop] { return stop; };
    int in_flight = 0;
    int peak = 0;
    o.enrich = [&](QString ip, std::optional<QString> mac, std::optional<int>,
                   std::optional<double> latency) -> Task<DeviceEntry> {
        ++p.enrich_calls;
        // Counts the hosts that are inside the function right now and remembers the highest number
        // seen.
        peak = std::max(peak, ++in_flight);
        // Suspends while holding the slot, which lets further hosts start until all slots are
        // taken.
        co_await sleep_for(20ms);
        // Stop arrives when the first hosts finish: every task has passed its
        // first check by now and 40 of them wait for a slot.
        stop = true;
        --in_flight;
        co_return DeviceEntry(QStringLiteral("online"), ip, mac, QString(), QString(), latency);
    };
    auto r = scan_now(std::nullopt, o);
    // Of 60 hosts, 20 hold a slot when the stop comes, and these finish and are reported. The
    // other 40 get their slot afterwards, see the stop and leave without calling enrich.
    EXPECT_EQ(p.enrich_calls, ENRICH_CONCURRENCY);
    EXPECT_EQ(peak, ENRICH_CONCURRENCY);
    EXPECT_EQ(r.devices.size(), static_cast<std::size_t>(ENRICH_CONCURRENCY));
    EXPECT_EQ(p.devices.size(), r.devices.size());
    ASSERT_FALSE(p.progress.empty());
    // The total remains the number of hosts found, so a stopped scan ends at 20 of 60.
    EXPECT_EQ(p.progress.back(), std::make_pair(ENRICH_CONCURRENCY, 60));
}

// A stop ends a phase that is still waiting (a ping or a look-up in flight)
// without waiting for it: the scan returns what it had, and the loop then
// destroys the phase's tasks.
constexpr auto IN_FLIGHT = 30s;

TEST(Pipeline, StopEndsAWaitingPhaseAtOnce) {
    struct Case {
        const char* phase;
        bool in_discovery;
        std::size_t devices;
    };
    for (const Case& c : {Case{"discovery", true, 0}, Case{"enrichment", false, 1}}) {
        SCOPED_TRACE(c.phase);
        Probe p;
        auto o = options_for(p);
        bool stop = false;
        o.is_cancelled = [&stop] { return stop; };
        const std::vector<Discovered> hosts{host("10.4.7.2", mac_n(2)), host("10.4.7.3", mac_n(3))};
        if (c.in_discovery) {
            o.env.discover_via_sendarp = [&stop, hosts](QString, IsCancelled, double,
                                                        OnHost on_host) -> Task<std::vector<Discovered>> {
                on_host(hosts[0]);
                // Raised just before a 30-second sleep that does not look at the flag, so only the
                // pipeline watching it from outside can end this phase early.
                stop = true;
                co_await sleep_for(IN_FLIGHT);
                co_return hosts;
            };
        } else {
            o.sendarp_discover = returning(hosts);
            o.enrich = [&stop](QString ip, std::optional<QString> mac, std::optional<int>,
                               std::optional<double> latency) -> Task<DeviceEntry> {
                // Host .2 returns at once and becomes the single device, while .3 raises the stop
                // and then hangs.
                if (ip.endsWith(QLatin1String(".3"))) {
                    stop = true;
                    co_await sleep_for(IN_FLIGHT);
                }
                co_return DeviceEntry(QStringLiteral("online"), ip, mac, QString(), QString(), latency);
            };
        }
        const auto started = std::chrono::steady_clock::now();
        const ScanResult r = scan_now(std::nullopt, o);
        // The bound is 10 seconds. That leaves room for a slow machine, yet a scan that waited out
        // the 30-second sleep could not meet it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, IN_FLIGHT / 3);
        ASSERT_EQ(r.devices.size(), c.devices);
        EXPECT_EQ(p.devices.size(), c.devices);
        if (c.devices) EXPECT_EQ(r.devices[0].ip, QStringLiteral("10.4.7.2"));
        // In the discovery case only .2 was streamed before the stop. In the other case both hosts
        // had been announced before enrichment began.
        EXPECT_EQ(p.discovered.size(), c.in_discovery ? 1u : 2u);
    }
}

// ---- enrichment ---------------------------------------------------------------------

TEST(Pipeline, AtMostTwentyHostsAreEnrichedAtOnce) {
    Probe p;
    auto o = options_for(p);
    std::vector<Discovered> hosts;
    // With 50 hosts and 20 slots some have to wait, so the limit is really put to the test.
    for (int i = 1; i <= 50; ++i) hosts.push_back(host(("10.4.7." + std::to_string(i)).c_str(), mac_n(i)));
    o.sendarp_discover = returning(hosts);
    int in_flight = 0;
    int peak = 0;
    o.enrich = [&](QString ip, std::optional<QString> mac, std::optional<int>,
                   std::optional<double> latency) -> Task<DeviceEntry> {
        peak = std::max(peak, ++in_flight);
        co_await sleep_for(5ms);
        --in_flight;
        co_return DeviceEntry(QStringLiteral("online"), ip, mac, QString(), QString(), latency);
    };
    auto r = scan_now(std::nullopt, o);
    // The number is written out here, so a changed ENRICH_CONCURRENCY fails this test, while the
    // stop test above follows the constant.
    EXPECT_EQ(peak, 20);
    EXPECT_EQ(r.devices.size(), 50u);
}

TEST(Pipeline, ProgressFollowsTheOrderEnrichmentFinishes) {
    Probe p;
    auto o = options_for(p);
    o.sendarp_discover = returning({host("10.4.7.1", mac_n(1)), host("10.4.7.2", mac_n(2)), host("10.4.7.3", mac_n(3))});
    // The delays turn the list order around: .2 is ready after 1 ms, .3 after 15 ms and .1 after
    // 30 ms, and the devices come back in that order.
    const std::map<QString, int> delay_ms{{QStringLiteral("10.4.7.1"), 30}, {QStringLiteral("10.4.7.2"), 1},
                                          {QStringLiteral("10.4.7.3"), 15}};
    o.enrich = [&](QString ip, std::optional<QString> mac, std::optional<int>,
                   std::optional<double> latency) -> Task<DeviceEntry> {
        co_await sleep_for(std::chrono::milliseconds(delay_ms.at(ip)));
        co_return DeviceEntry(QStringLiteral("online"), ip, mac, QString(), QString(), latency);
    };
    auto r = scan_now(std::nullopt, o);
    // The first number counts finished hosts and says nothing about their place in the list, so it
    // climbs by one whichever host is done.
    EXPECT_EQ(p.progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    ASSERT_EQ(r.devices.size(), 3u);
    EXPECT_EQ(r.devices[0].ip, QStringLiteral("10.4.7.2"));
    EXPECT_EQ(r.devices[1].ip, QStringLiteral("10.4.7.3"));
    EXPECT_EQ(r.devices[2].ip, QStringLiteral("10.4.7.1"));
}

TEST(Pipeline, NoHostMeansNoEnrichmentAndNoProgress) {
    Probe p;
    auto o = options_for(p);
    o.sendarp_discover = returning({});
    auto r = scan_now(std::nullopt, o);
    EXPECT_TRUE(r.devices.empty());
    EXPECT_EQ(r.conflicts, 0);
    EXPECT_EQ(p.enrich_calls, 0);
    // An empty scan does not send a "0 of 0" tick; a receiver learns of the end from the result
    // alone.
    EXPECT_TRUE(p.progress.empty());
}

TEST(Pipeline, AFailedHostKeepsItsRowAndGetsNoTick) {
    Probe p;
    auto o = options_for(p);
    o.sendarp_discover =
        returning({host("10.4.7.1", mac_n(1)), host("10.4.7.2", mac_n(2)), host("10.4.7.3", mac_n(3))});
    // Takes a copy before the member is overwritten; the new function calls the copy, because
    // calling o.enrich would lead back to itself.
    auto base = o.enrich;
    o.enrich = [base](QString ip, std::optional<QString> mac, std::optional<int> ttl,
                      std::optional<double> latency) -> Task<DeviceEntry> {
        if (ip == QStringLiteral("10.4.7.2")) throw std::runtime_error("name pool gone");
        co_return co_await base(ip, mac, ttl, latency);
    };
    LogCapture log;
    auto r = scan_now(std::nullopt, o);
    EXPECT_EQ(core_messages(log, kestrovan::log::Level::Warning),
              std::vector<std::string>{"Enrichment failed for 10.4.7.2; keeping it as a discovered-only row"});
    // The failed host is missing from the devices and from on_device, and lives on only as the row
    // that was announced earlier.
    ASSERT_EQ(r.devices.size(), 2u);
    for (const auto& e : r.devices) EXPECT_NE(e.ip, QStringLiteral("10.4.7.2"));
    EXPECT_EQ(p.devices.size(), 2u);
    // The total still counts the failed host, so progress ends at 2 of 3. A receiver cannot wait
    // for done to equal total.
    EXPECT_EQ(p.progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
    EXPECT_EQ(p.discovered.size(), 3u);
}

TEST(Pipeline, SavedLabelsThatCannotBeReadCostOnlyTheLabelAndAreSaidOncePerScan) {
    // One failing look-up and three must give the same single warning. The second round also shows
    // that a failure for .2 does not stop the look-ups of the other hosts.
    for (const bool every_host : {true, false}) {
        SCOPED_TRACE(every_host ? "every look-up raises" : "one look-up raises");
        Probe p;
        auto o = options_for(p);
        o.sendarp_discover =
            returning({host("10.4.7.1", mac_n(1)), host("10.4.7.2", mac_n(2)), host("10.4.7.3", mac_n(3))});
        o.label_lookup = [every_host](const QString& mac) -> std::optional<QString> {
            if (every_host || mac == mac_n(2)) throw std::runtime_error("no such column: label");
            return QStringLiteral("Saved");
        };
        LogCapture log;
        auto r = scan_now(std::nullopt, o);
        EXPECT_EQ(core_messages(log, kestrovan::log::Level::Warning),
                  std::vector<std::string>{"Saved labels could not be read (no such column: label); the hosts keep "
                                           "their suggested labels"});
        ASSERT_EQ(r.devices.size(), 3u);
        for (const DeviceEntry& e : r.devices) {
            SCOPED_TRACE(e.ip.toStdString());
            // The label look-up comes on top of an enriched row, so an error in it must leave the
            // name, vendor, system hint and suggested label as they were.
            EXPECT_EQ(e.hostname, QStringLiteral("name"));
            EXPECT_EQ(e.vendor, QStringLiteral("Vendor"));
            EXPECT_EQ(e.os_hint, QStringLiteral("Linux-based"));
            const bool saved = !every_host && e.mac != mac_n(2);
            EXPECT_EQ(e.label, saved ? QStringLiteral("Saved") : QStringLiteral("Suggested"));
            // Confirmed means that the label came from the saved ones; a suggestion that is kept
            // after a failed look-up stays unconfirmed.
            EXPECT_EQ(e.label_confirmed, saved);
        }
        EXPECT_EQ(p.devices.size(), 3u);
        EXPECT_EQ(p.progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

        // The next scan says it again.
        LogCapture again;
        // Runs with the same options and a new log, so whatever remembers that the warning was
        // given must start afresh with each scan.
        scan_now(std::nullopt, o);
        EXPECT_EQ(core_messages(again, kestrovan::log::Level::Warning).size(), 1u);
    }
}

TEST(Pipeline, SavedLabelOverridesTheSuggestion) {
    struct Case {
        const char* name;
        std::optional<QString> saved;
        QString expected_label;
        bool confirmed;
    } cases[] = {
        {"saved", QStringLiteral("Lobby TV"), QStringLiteral("Lobby TV"), true},
        {"empty", QString(), QStringLiteral("Suggested"), false},
        {"absent", std::nullopt, QStringLiteral("Suggested"), false},
    };
    for (const auto& c : cases) {
        Probe p;
        auto o = options_for(p);
        o.local_macs = IpMacMap{};
        o.sendarp_discover = returning({host("10.4.7.1", mac_n(1)), host("10.4.7.9")});
        std::vector<QString> asked;
        // Saved labels are looked up by MAC, so the host without one is not asked about and keeps
        // its suggestion.
        o.label_lookup = [&](const QString& mac) {
            asked.push_back(mac);
            return c.saved;
        };
        auto r = scan_now(std::nullopt, o);
        EXPECT_EQ(asked, std::vector<QString>{mac_n(1)}) << c.name;  // never for the MAC-less host
        ASSERT_EQ(r.devices.size(), 2u);
        EXPECT_EQ(r.devices[0].label, c.expected_label) << c.name;
        EXPECT_EQ(r.devices[0].label_confirmed, c.confirmed) << c.name;
        // The source still names where the suggestion came from, even when a saved label has
        // replaced the text; only label_confirmed tells the two apart.
        EXPECT_EQ(r.devices[0].label_source, QStringLiteral("port_match")) << c.name;
        // The row given to on_device has the saved label already, so the override happens before
        // the row is reported and not just in the final result.
        EXPECT_EQ(p.devices[0].label, c.expected_label) << c.name;
        EXPECT_EQ(r.devices[1].label, QStringLiteral("Suggested"));
        EXPECT_FALSE(r.devices[1].label_confirmed);
    }
}

TEST(Pipeline, TwoMacsOnOneIpCountAsOneConflict) {
    Probe p;
    auto o = options_for(p);
    o.sendarp_discover =
        returning({host("10.4.7.5", mac_n(1)), host("10.4.7.5", mac_n(2)), host("10.4.7.6", mac_n(3))});
    auto r = scan_now(std::nullopt, o);
    // Address .5 answers with two MACs and counts once, as an address and not as a pair of hosts.
    // Both rows are kept, hence three devices.
    EXPECT_EQ(r.conflicts, 1);
    EXPECT_EQ(r.devices.size(), 3u);
}

// ---- fail-fast ------------------------------------------------------------------------

// A callback that raises ends the scan with its error, and no callback of that
// scan runs again, even while other enrichment tasks are still on the loop.
TEST(Pipeline, RaisingCallbackEndsTheScanAndSilencesTheRest) {
    enum class Where { OnDevice, OnProgress, OnDiscovered };
    for (Where where : {Where::OnDevice, Where::OnProgress, Where::OnDiscovered}) {
        Probe p;
        auto o = options_for(p);
        std::vector<Discovered> hosts;
        // Thirty hosts are more than the 20 slots, so at the failure some tasks are sleeping and
        // others still wait for a slot.
        for (int i = 1; i <= 30; ++i) hosts.push_back(host(("10.4.7." + std::to_string(i)).c_str(), mac_n(i)));
        o.sendarp_discover = returning(hosts);
        o.enrich = [&](QString ip, std::optional<QString> mac, std::optional<int>,
                       std::optional<double> latency) -> Task<DeviceEntry> {
            ++p.enrich_calls;
            // Host .1 finishes well ahead of the rest, so its callback raises while the other
            // running hosts are in the middle of their sleep.
            co_await sleep_for(std::chrono::milliseconds(ip == QStringLiteral("10.4.7.1") ? 1 : 10));
            co_return DeviceEntry(QStringLiteral("online"), ip, mac, QString(), QString(), latency);
        };
        int calls_after_failure = 0;
        bool failed = false;
        int polls_after_failure = 0;
        // Throws on the first call only and counts later ones, so a call after the failure shows
        // up as a number and not as a second exception.
        auto fail_or_count = [&] {
            if (failed) {
                ++calls_after_failure;
                return;
            }
            failed = true;
            throw std::runtime_error("receiver is gone");
        };
        // Just one callback is replaced in each round; the others go on recording into the probe,
        // which is what other_counts reads.
        if (where == Where::OnDevice) o.on_device = [&](const DeviceEntry&) { fail_or_count(); };
        if (where == Where::OnProgress) o.on_progress = [&](int, int) { fail_or_count(); };
        if (where == Where::OnDiscovered) o.on_discovered = [&](const DeviceEntry&) { fail_or_count(); };
        o.is_cancelled = [&] {
            // The stop predicate belongs to the caller as well, so it too must be left alone once
            // the scan has failed.
            if (failed) ++polls_after_failure;
            return false;
        };
        auto other_counts = [&] {
            int n = 0;
            if (where != Where::OnDevice) n += static_cast<int>(p.devices.size());
            if (where != Where::OnProgress) n += static_cast<int>(p.progress.size());
            return n;
        };
        int other_at_failure = -1;
        // Keep the loop running after the scan fails, so that the other tasks
        // would get their chance to call back.
        run_task<void>([&]() -> Task<void> {
            bool threw = false;
            try {
                // Awaited inside an outer task instead of going through scan_now, whose loop would
                // end together with the scan and hide late callbacks.
                co_await run_scan(std::nullopt, o);
            } catch (const std::runtime_error& e) {
                // Comparing the text makes sure that it is the callback's own error that arrives,
                // not some other runtime_error.
                threw = std::string(e.what()) == "receiver is gone";
            }
            EXPECT_TRUE(threw);
            other_at_failure = other_counts();
            // Ten times the longest enrichment delay, enough for any surviving task to wake up and
            // call back.
            co_await sleep_for(100ms);
        });
        EXPECT_EQ(calls_after_failure, 0);
        EXPECT_EQ(polls_after_failure, 0);
        EXPECT_EQ(other_counts(), other_at_failure);
        if (where == Where::OnDiscovered) {
            EXPECT_EQ(p.enrich_calls, 0);
        }
        // The device is reported before its tick, so an error in on_device also skips the tick of
        // that same host.
        if (where == Where::OnDevice) {
            EXPECT_TRUE(p.progress.empty());
        }
    }
}

TEST(Pipeline, RaisingOnModeEndsTheScanBeforeDiscovery) {
    Probe p;
    auto o = options_for(p);
    // on_mode runs before the tier, so its error has to end the scan while the tier counter is
    // still 0.
    o.on_mode = [](const QString&) { throw std::runtime_error("no receiver"); };
    o.sendarp_discover = [&p]() -> Task<std::vector<Discovered>> {
        ++p.tier_calls;
        co_return std::vector<Discovered>{};
    };
    EXPECT_THROW(scan_now(std::nullopt, o), std::runtime_error);
    EXPECT_EQ(p.tier_calls, 0);
}

TEST(Pipeline, RaisingStopPredicateEndsTheScanEvenWhileHostsQueue) {
    Probe p;
    auto o = options_for(p);
    std::vector<Discovered> hosts;
    // Five hosts more than there are slots, so some are still queued when the predicate starts to
    // raise.
    for (int i = 1; i <= 25; ++i) hosts.push_back(host(("10.4.7." + std::to_string(i)).c_str(), mac_n(i)));
    o.sendarp_discover = returning(hosts);
    bool broken = false;
    o.is_cancelled = [&broken] {
        // Works during discovery and the first checks, and raises only after a host has been
        // enriched, which places the error inside the enrichment phase.
        if (broken) throw std::runtime_error("stop flag unreadable");
        return false;
    };
    o.enrich = [&](QString ip, std::optional<QString> mac, std::optional<int>,
                   std::optional<double> latency) -> Task<DeviceEntry> {
        co_await sleep_for(5ms);
        broken = true;  // the queued hosts meet it when they get their slot
        co_return DeviceEntry(QStringLiteral("online"), ip, mac, QString(), QString(), latency);
    };
    LogCapture log;
    try {
        scan_now(std::nullopt, o);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "stop flag unreadable");
    }
    EXPECT_TRUE(core_messages(log, kestrovan::log::Level::Warning).empty());  // not taken for a failed host
}

// The real tiers over the real OS-ping wrapper (a ping program that never
// answers): a stop check that raises while hosts are pinged ends the scan with
// its error, whether it raises once or on every call; it is never taken for a
// stop or a silent subnet.
TEST(Pipeline, RaisingStopPredicateDuringDiscoveryEndsTheScanWithItsError) {
    // Each look-up comes back without a MAC and without touching the network.
    class NoMac final : public arp::ArpResolver {
    public:
        Task<std::optional<QString>> resolve(const QString&, int) override { co_return std::nullopt; }
    };
    DiscoverySeams seams;
    // /bin/false exits at once with a failure status, so each ping counts as unanswered while the
    // real process handling and its stop checks still run.
    seams.ping = [](const QString& ip, AsyncSemaphore& sem, const IsCancelled& c, double t) {
        return _subprocess_ping_via(QStringLiteral("/bin/false"), ip, sem, c, t);
    };
    seams.arp_resolver = [] { return std::make_shared<NoMac>(); };
    for (const char* mode : {"tcp", "sendarp"}) {
        for (bool once : {true, false}) {
            Probe p;
            auto o = options_for(p);
            o.mode = QString::fromLatin1(mode);
            // The pipeline calls this with four arguments; the wrapper adds the seams as the fifth
            // and passes on the real tier's task. The call inside names the free function, not the
            // member being assigned.
            o.env.discover_via_tcp = [seams](QStringList hosts, IsCancelled c, double t, OnHost on_host) {
                return discover_via_tcp(std::move(hosts), std::move(c), t, std::move(on_host), seams);
            };
            o.env.discover_via_sendarp = [seams](QString cidr, IsCancelled c, double t, OnHost on_host) {
                return discover_via_sendarp(std::move(cidr), std::move(c), t, std::move(on_host), seams);
            };
            int polls = 0;
            o.is_cancelled = [&polls, once] {
                // The counter is raised first, so polls 1 and 2 pass and the third raises. With
                // once set, poll 4 answers false again, so code that swallowed the single error
                // would go on to a normal finish and be caught by the check on result.
                if (++polls == 3 || (!once && polls > 3)) throw std::runtime_error("stop flag unreadable");
                return false;
            };
            // Stays empty when the scan throws, so a value in it means that the error was lost and
            // the scan was reported as finished.
            std::optional<ScanResult> result;
            try {
                // A /29 has six hosts, which gives the tier enough pings to reach the third poll
                // while discovery is still running.
                result = scan_now(QStringLiteral("10.4.7.0/29"), o);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "stop flag unreadable") << mode;
            }
            EXPECT_FALSE(result) << mode << (once ? ", raising once" : ", raising always")
                                 << ": reported as finished with " << (result ? result->devices.size() : 0u)
                                 << " devices";
            EXPECT_EQ(p.enrich_calls, 0) << mode;
        }
    }
}
