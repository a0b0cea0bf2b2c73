/*
 * Runs the discovery tiers on a real loop over scripted seams, so no packet is sent and no ping
 * program starts. A test fills a FakeNet, takes its seams from seams_for, replaces the ones it is
 * about and runs the tier through on_loop. It then compares the returned list with the rows handed
 * to the callback, and often with the counters in the net's Probe. The seams point back into the
 * FakeNet, so it has to outlive the run. The default sweep seam throws, so an ARP tier test that
 * leaves it unscripted exercises the fallback.
 */
#include <gtest/gtest.h>

#include "discovery_fakes.h"
#include "kestrovan/scan/core/fallback_tiers.h"
#include "support/log_capture.h"

using namespace kestrovan;
using namespace kestrovan::scan;
using namespace kestrovan::test;
using namespace std::chrono_literals;

namespace {

// A first octet of 02 marks a locally administered unicast address, so these match no vendor's
// range.
const QString MAC_A = QStringLiteral("02:00:00:00:00:0A");
const QString MAC_B = QStringLiteral("02:00:00:00:00:0B");

// Blocks until the tier has finished. An exception from the tier comes out of this call, which the
// EXPECT_THROW tests rely on.
template <typename F>
std::vector<Discovered> on_loop(F f) {
    // f is called inside the outer coroutine, so the tier's task is created on the running loop.
    // The captured f is this function's own parameter and lives until run_task returns.
    return run_task<std::vector<Discovered>>([&]() -> Task<std::vector<Discovered>> { co_return co_await f(); });
}

}  // namespace

TEST(StreamHosts, StopsAtTheFirstCancelAndNeedsNoPredicateWithoutCallback) {
    std::vector<Discovered> hosts{{"10.0.0.1", {}, {}, {}}, {"10.0.0.2", {}, {}, {}}, {"10.0.0.3", {}, {}, {}}};
    int asked = 0;
    // With an empty callback there is nothing to stop, so the predicate must not be consulted at
    // all.
    _stream_hosts(hosts, {}, [&] { ++asked; return false; });
    EXPECT_EQ(asked, 0);

    std::vector<QString> seen;
    // The predicate is asked before each row: sizes 0 and 1 let the first two addresses through,
    // and size 2 stops the third.
    _stream_hosts(hosts, [&](const Discovered& d) { seen.push_back(d.ip); }, [&] { return seen.size() == 2; });
    EXPECT_EQ(seen, (std::vector<QString>{"10.0.0.1", "10.0.0.2"}));

    seen.clear();
    // A stop that is already set suppresses even the first row, which fails if the check comes
    // after the emission.
    _stream_hosts(hosts, [&](const Discovered& d) { seen.push_back(d.ip); }, [] { return true; });
    EXPECT_TRUE(seen.empty());
}

TEST(TcpTier, AliveHostsInListOrderWithCachedMacs) {
    FakeNet net;
    // 20 ms against the default 2 ms makes this host finish last, so a list built in completion
    // order would fail the comparison.
    net.hosts["10.0.0.3"] = {true, 3.0, 64, {}, 20ms};  // answers last, listed first
    net.hosts["10.0.0.7"] = {true, std::nullopt, std::nullopt, {}};
    net.hosts["10.0.0.9"] = {true, 1.0, 128, {}};  // not in the cache: the scanner itself
    net.hosts["10.0.0.4"] = {false, {}, {}, {}};
    auto seams = seams_for(net);
    int cache_reads = 0;
    seams.read_arp_cache = [&] {
        ++cache_reads;
        return ArpCacheMap{{"10.0.0.3", MAC_A}, {"10.0.0.7", MAC_B}, {"10.0.0.4", MAC_A}};
    };
    std::vector<Discovered> emitted;
    auto got = on_loop([&] {
        return discover_via_tcp({"10.0.0.3", "10.0.0.4", "10.0.0.7", "10.0.0.8", "10.0.0.9"}, {}, 1.0,
                                [&](const Discovered& d) { emitted.push_back(d); }, seams);
    });
    std::vector<Discovered> want{
        {"10.0.0.3", MAC_A, 3.0, 64}, {"10.0.0.7", MAC_B, std::nullopt, std::nullopt}, {"10.0.0.9", std::nullopt, 1.0, 128}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(emitted, want);
    // One read serves all three alive hosts; a lookup per host would count three.
    EXPECT_EQ(cache_reads, 1);
}

TEST(TcpTier, NoAliveHostReadsNoCacheAndPingsStayWithinFifty) {
    FakeNet net;
    auto seams = seams_for(net);
    int cache_reads = 0;
    seams.read_arp_cache = [&] { ++cache_reads; return ArpCacheMap{}; };
    QStringList hosts;
    for (int i = 1; i <= 254; ++i) hosts << QStringLiteral("10.0.0.%1").arg(i);
    bool emitted = false;
    auto got = on_loop([&] { return discover_via_tcp(hosts, {}, 1.0, [&](const Discovered&) { emitted = true; }, seams); });
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(emitted);
    // The cache only adds MACs to alive hosts, so with none alive the read is skipped.
    EXPECT_EQ(cache_reads, 0);
    EXPECT_EQ(net.probe.pings_started, 254);
    // Each ping holds its permit for the 3 ms dead time and 254 are waiting, so the limit is
    // reached. Equality catches a tier that exceeds fifty as well as one that pings too few at
    // once.
    EXPECT_EQ(net.probe.pings_peak, 50);
}

TEST(TcpTier, StopBetweenEmissionsStillReturnsTheWholeList) {
    FakeNet net;
    net.hosts["10.0.0.1"] = {true, 1.0, 64, {}};
    net.hosts["10.0.0.2"] = {true, 1.0, 64, {}};
    auto seams = seams_for(net);
    std::vector<Discovered> emitted;
    auto got = on_loop([&] {
        // The stop turns true with the first row, when both pings are already over. It can
        // therefore cut the streaming short but not the returned list.
        return discover_via_tcp({"10.0.0.1", "10.0.0.2"}, [&] { return !emitted.empty(); }, 1.0,
                                [&](const Discovered& d) { emitted.push_back(d); }, seams);
    });
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(emitted.size(), 1u);
}

TEST(TcpTier, PingErrorEndsTheTier) {
    FakeNet net;
    auto seams = seams_for(net);
    seams.ping = [](const QString&, AsyncSemaphore&, const IsCancelled&, double) -> Task<PingOutcome> {
        throw std::runtime_error("ping broke");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of the awaited task.
        co_return PingOutcome{};
    };
    // A ping that throws is an error of the tier, unlike a ping that answers "not alive", which
    // just drops the host.
    EXPECT_THROW(on_loop([&] { return discover_via_tcp({"10.0.0.1"}, {}, 1.0, {}, seams); }), std::runtime_error);
}

TEST(ArpTier, EchoOutcomesFillLatencyInReplyArrivalOrder) {
    FakeNet net;
    auto seams = seams_for(net);
    seams.arp_sweep = [](const QString&) {
        // The replies are deliberately out of address order, so sorting the result would break the
        // comparison.
        return std::vector<SweepAnswer>{{"10.0.0.9", MAC_A}, {"10.0.0.2", MAC_B}, {"10.0.0.5", MAC_A}};
    };
    std::vector<QString> echoed;
    seams.icmp_ping = [&](const QString& ip, double timeout) -> Task<std::optional<EchoReply>> {
        // The tier's time-out has to reach the echo unchanged; the same double is passed through,
        // so exact comparison holds.
        EXPECT_EQ(timeout, 0.2);
        echoed.push_back(ip);
        if (ip == "10.0.0.9") co_return EchoReply{0.7, 64};
        if (ip == "10.0.0.2") throw std::runtime_error("socket error");  // counts as no reply
        co_return std::nullopt;                                          // ICMP-silent host
    };
    std::vector<Discovered> emitted;
    auto got = on_loop([&] {
        return discover_via_arp(QStringLiteral("10.0.0.0/28"), {}, 0.2, [&](const Discovered& d) { emitted.push_back(d); },
                                seams);
    });
    std::vector<Discovered> want{{"10.0.0.9", MAC_A, 0.7, 64},
                                 {"10.0.0.2", MAC_B, std::nullopt, std::nullopt},
                                 {"10.0.0.5", MAC_A, std::nullopt, std::nullopt}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(emitted, want);
    EXPECT_EQ(echoed.size(), 3u);
    // A sweep that works leaves the OS ping unused, since latency comes from the ICMP echo alone.
    EXPECT_EQ(net.probe.pings_started, 0);
}

TEST(ArpTier, SilentSweepIsAResultNotAFailure) {
    FakeNet net;
    auto seams = seams_for(net);
    // An empty vector means nobody answered, which is a valid result. Only an exception from the
    // sweep leads to the fallback.
    seams.arp_sweep = [](const QString&) { return std::vector<SweepAnswer>{}; };
    LogCapture logs;
    bool emitted = false;
    auto got = on_loop([&] {
        return discover_via_arp(QStringLiteral("10.0.0.0/28"), {}, 1.0, [&](const Discovered&) { emitted = true; }, seams);
    });
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(emitted);
    EXPECT_EQ(net.probe.pings_started, 0);
    EXPECT_TRUE(logs.messages(log::Level::Warning).empty());
}

TEST(ArpTier, FailedSweepWarnsAndReturnsTheTcpTierList) {
    FakeNet net;
    net.hosts["10.0.0.2"] = {true, 4.0, 64, {}};
    auto seams = seams_for(net);
    seams.arp_sweep = [](const QString&) -> std::vector<SweepAnswer> {
        throw std::runtime_error("cannot capture on eth0: You don't have permission to perform this capture on that device");
    };
    // The fallback runs on the same seams, so the MAC in the result can only come from this cache.
    seams.read_arp_cache = [] { return ArpCacheMap{{"10.0.0.2", MAC_B}}; };
    LogCapture logs;
    std::vector<Discovered> emitted;
    auto got = on_loop([&] {
        return discover_via_arp(QStringLiteral("10.0.0.0/29"), {}, 1.0, [&](const Discovered& d) { emitted.push_back(d); },
                                seams);
    });
    std::vector<Discovered> want{{"10.0.0.2", MAC_B, 4.0, 64}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(emitted, want);
    // A /29 has 8 addresses; without network and broadcast 6 remain, and just one of them is
    // scripted as alive.
    EXPECT_EQ(net.probe.pings_started, 6);  // hosts_in_subnet of the /29
    auto warnings = logs.messages(log::Level::Warning, "kestrovan.scan.core");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "ARP sweep failed (cannot capture on eth0: You don't have permission to perform this capture on that "
              "device); falling back to TCP mode");
}

TEST(ArpTier, StreamingErrorPropagatesWithoutFallback) {
    FakeNet net;
    auto seams = seams_for(net);
    // The sweep itself succeeds here, so the error arises only later, while rows are handed out.
    seams.arp_sweep = [](const QString&) { return std::vector<SweepAnswer>{{"10.0.0.2", MAC_B}}; };
    LogCapture logs;
    EXPECT_THROW(on_loop([&] {
                     return discover_via_arp(QStringLiteral("10.0.0.0/29"), {}, 1.0,
                                             [](const Discovered&) { throw std::logic_error("sink"); }, seams);
                 }),
                 std::logic_error);
    // Had the callback's error been taken for a failed sweep, the fallback would have pinged the
    // six addresses of the /29 and logged a warning.
    EXPECT_EQ(net.probe.pings_started, 0);
    EXPECT_TRUE(logs.messages(log::Level::Warning).empty());
}
