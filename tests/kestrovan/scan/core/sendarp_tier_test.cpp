/*
 * Runs discover_via_sendarp against a scripted FakeNet and checks which hosts come back, how many
 * pings and ARP requests overlap, and what cancellation, errors and a missing resolver do to a
 * scan. A test describes its live addresses in net.hosts, lets the coroutine run to its end, and
 * then reads the counters and call lists gathered in net.probe. The returned list and the streamed
 * list are compared separately, because the ARP tier streams a host as soon as it is through but
 * returns its result in host order.
 */
#include <gtest/gtest.h>

#include <set>

#include "discovery_fakes.h"
#include "kestrovan/scan/core/sendarp_tier.h"
#include "kestrovan/errors.h"
#include "support/log_capture.h"

using namespace kestrovan;
using namespace kestrovan::scan;
using namespace kestrovan::test;
using namespace std::chrono_literals;

namespace {

const QString MAC1 = QStringLiteral("02:00:00:00:00:01");
const QString MAC3 = QStringLiteral("02:00:00:00:00:03");
const QString MAC5 = QStringLiteral("02:00:00:00:00:05");

// Blocks until the scan is over, so the coroutine may use the arguments by reference. Seams
// without a ping function are replaced as a whole by those of net, so a test with seams of its own
// has to start from seams_for(net) and change single entries.
std::vector<Discovered> sweep(const QString& cidr, FakeNet& net, std::vector<Discovered>* emitted,
                              IsCancelled cancelled = {}, DiscoverySeams seams = {}) {
    if (!seams.ping) seams = seams_for(net);
    return run_task<std::vector<Discovered>>([&]() -> Task<std::vector<Discovered>> {
        OnHost on_host;
        // With a null emitted the callback stays empty, so those tests also cover a scan that
        // nobody listens to.
        if (emitted) on_host = [emitted](const Discovered& d) { emitted->push_back(d); };
        co_return co_await discover_via_sendarp(cidr, cancelled, 1.0, on_host, seams);
    });
}

// Gives the retry count of the first ARP request recorded for the address, or -1 if it was never
// asked about. The tests expect counts of 1 and 2, so -1 cannot be mistaken for one.
int retries_for(const Probe& p, const QString& ip) {
    for (const auto& [called, retries] : p.resolve_calls)
        if (called == ip) return retries;
    return -1;
}

}  // namespace

TEST(SendArpTier, KeepsHostsThatAnswerEitherWayInHostOrder) {
    FakeNet net;
    // The values are: answers the ping, latency, TTL, MAC, and optionally how long the ping takes.
    // This host therefore comes back with latency 1.5 and TTL 64.
    net.hosts["10.0.0.1"] = {true, 1.5, 64, MAC1};
    net.hosts["10.0.0.2"] = {true, 2.0, 128, std::nullopt};  // ARP fails on both attempts
    net.hosts["10.0.0.3"] = {false, std::nullopt, std::nullopt, MAC3};  // ignores ICMP
    net.hosts["10.0.0.5"] = {true, 9.0, 255, MAC5, 40ms};  // slow ping: emitted last
    std::vector<Discovered> emitted;
    // A /29 has the six host addresses .1 to .6. Of these .4 and .6 are not in net.hosts, so they
    // answer neither way and must be missing from the result.
    auto got = sweep(QStringLiteral("10.0.0.0/29"), net, &emitted);

    std::vector<Discovered> want{
        {"10.0.0.1", MAC1, 1.5, 64},
        {"10.0.0.2", std::nullopt, 2.0, 128},
        {"10.0.0.3", MAC3, std::nullopt, std::nullopt},
        {"10.0.0.5", MAC5, 9.0, 255},
    };
    EXPECT_EQ(got, want);
    // Has to stop the test on failure, since back() on an empty vector is undefined.
    ASSERT_EQ(emitted.size(), 4u);
    EXPECT_EQ(emitted.back(), want.back());  // streamed as answered, not in host order
    // An address that answered the ping gets two ARP attempts, because it is known to be there. A
    // silent one gets a single attempt, even if it then turns out to be alive like .3.
    EXPECT_EQ(retries_for(net.probe, "10.0.0.1"), 2);
    EXPECT_EQ(retries_for(net.probe, "10.0.0.2"), 2);
    EXPECT_EQ(retries_for(net.probe, "10.0.0.3"), 1);
    EXPECT_EQ(retries_for(net.probe, "10.0.0.4"), 1);  // dead: one attempt, then dropped
    EXPECT_EQ(net.probe.ping_order.front(), QStringLiteral("10.0.0.1"));
}

TEST(SendArpTier, DeadSubnetRespectsBothCapsAndNeverHoldsBoth) {
    FakeNet net;
    std::vector<Discovered> emitted;
    auto got = sweep(QStringLiteral("10.0.0.0/24"), net, &emitted);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(emitted.empty());
    // A /24 has 256 addresses; without the network and broadcast addresses 254 are left to ping.
    EXPECT_EQ(net.probe.pings_started, 254);
    EXPECT_LE(net.probe.pings_peak, 50);
    EXPECT_LE(net.probe.arp_peak, 20);
    EXPECT_EQ(net.probe.overlap, 0);
    ASSERT_EQ(net.probe.resolve_calls.size(), 254u);  // every address exactly once
    // The call count alone would also fit one address asked twice and another left out. 254 calls
    // for 254 different addresses rule that out.
    std::set<QString> asked;
    for (const auto& [ip, retries] : net.probe.resolve_calls) {
        EXPECT_EQ(retries, 1) << ip.toStdString();
        asked.insert(ip);
    }
    EXPECT_EQ(asked.size(), 254u);
    // The order of pings follows the host list.
    EXPECT_EQ(net.probe.ping_order[0], QStringLiteral("10.0.0.1"));
    EXPECT_EQ(net.probe.ping_order[253], QStringLiteral("10.0.0.254"));
}

// A resolver that asks for pacing: an unanswered address keeps its place for
// the whole window, so no more than the budget of them start within one; an
// answering one frees its place at once.
TEST(SendArpTier, UnansweredAddressesNeverOutrunTheNeighbourTableBudget) {
    FakeNet net;
    net.budget = arp::ProbeBudget{8, 60ms};
    std::set<QString> live;
    // Puts live hosts at .5, .10 and so on up to .50, in between the silent ones. Ten of the 62
    // addresses of the /26 answer, which leaves 52 that use up the budget.
    for (int i = 1; i <= 10; ++i) {
        const QString ip = QStringLiteral("10.0.0.%1").arg(i * 5);
        net.hosts[ip] = {true, 1.0, 64, QStringLiteral("02:00:00:00:00:%1").arg(i, 2, 10, QLatin1Char('0'))};
        live.insert(ip);
    }
    // Six full batches of 8 cover 48 of the 52 silent addresses, so the last 4 can only start once
    // six windows of 60 ms, 360 ms in all, have gone by. The steady clock is not moved by changes
    // to the system time.
    const auto t0 = std::chrono::steady_clock::now();
    auto got = sweep(QStringLiteral("10.0.0.0/26"), net, nullptr);
    const auto took = std::chrono::steady_clock::now() - t0;
    std::set<QString> found;
    for (const auto& d : got) found.insert(d.ip);
    EXPECT_EQ(found, live);
    EXPECT_EQ(net.probe.pings_started, 62);
    // 52 unanswered addresses, 8 per 60 ms window.
    EXPECT_GE(took, 6 * 60ms);
    const auto& starts = net.probe.ping_starts;
    // Takes the start of each silent address as the end of a window and counts the silent starts
    // shortly before it. This finds a burst wherever it lies, not just at multiples of 60 ms.
    for (const auto& [ip, at] : starts) {
        if (live.count(ip)) continue;
        // The address counts itself, as its own distance is zero, so a limit of 8 means itself and
        // seven others. The window is cut to 55 ms to leave room for timer jitter: a start 56 ms
        // earlier is no longer counted.
        int in_window = 0;
        for (const auto& [other, when] : starts)
            if (!live.count(other) && when <= at && at - when < 60ms - 5ms) ++in_window;
        EXPECT_LE(in_window, 8) << ip.toStdString();
    }
}

TEST(SendArpTier, BusySubnetStaysWithinCaps) {
    FakeNet net;
    // The odd numbers from 1 to 253 give 127 live hosts, and the even addresses stay silent.
    for (int i = 1; i <= 254; i += 2)
        net.hosts[QStringLiteral("10.0.0.%1").arg(i)] = {true, 1.0, 64, QStringLiteral("02:00:00:00:00:%1").arg(i % 100, 2, 10, QLatin1Char('0')), 2ms, 6ms};
    auto got = sweep(QStringLiteral("10.0.0.0/24"), net, nullptr);
    // The MACs repeat, since i % 100 gives .1, .101 and .201 the same one. The full count of 127
    // thus also shows that hosts are not merged by MAC.
    EXPECT_EQ(got.size(), 127u);
    // Tests for equality, not just an upper bound: with this much work waiting, a scan that leaves
    // places unused fails too.
    EXPECT_EQ(net.probe.pings_peak, 50);
    EXPECT_EQ(net.probe.arp_peak, 20);
    EXPECT_EQ(net.probe.overlap, 0);
}

TEST(SendArpTier, CancelBeforeStartStartsNothing) {
    FakeNet net;
    net.hosts["10.0.0.1"] = {true, 1.0, 64, MAC1};
    std::vector<Discovered> emitted;
    auto got = sweep(QStringLiteral("10.0.0.0/29"), net, &emitted, [] { return true; });
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(net.probe.pings_started, 0);
    EXPECT_TRUE(net.probe.resolve_calls.empty());
}

TEST(SendArpTier, CancelAfterPingDropsTheHostWithoutArp) {
    FakeNet net;
    net.hosts["10.0.0.1"] = {true, 1.0, 64, MAC1};
    net.hosts["10.0.0.2"] = {true, 1.0, 64, MAC3};
    bool stop = false;
    std::vector<Discovered> emitted;
    // The second ping ends only after the first host is through, however the
    // loop is scheduled, and the stop comes with its answer.
    net.ping_held = [&](const QString& ip) { return ip == "10.0.0.2" && emitted.empty(); };
    net.on_ping_done = [&](const QString& ip) {
        if (ip == "10.0.0.2") stop = true;
    };
    // A /30 has just the two hosts .1 and .2, so the outcome depends on nothing but the order of
    // these two.
    auto got = sweep(QStringLiteral("10.0.0.0/30"), net, &emitted, [&] { return stop; });
    std::vector<Discovered> want{{"10.0.0.1", MAC1, 1.0, 64}};
    // The first host was through before the stop, so it stays in the result as well as in the
    // stream.
    EXPECT_EQ(got, want);
    EXPECT_EQ(emitted, want);
    EXPECT_EQ(retries_for(net.probe, "10.0.0.2"), -1);  // no ARP request for it
}

TEST(SendArpTier, CancelWhileArpRunsKeepsInFlightHostsUnemittedAndStartsNoMore) {
    FakeNet net;
    // Fills all 30 host addresses of the /27, so more hosts want an ARP permit than the 20 there
    // are.
    for (int i = 1; i <= 30; ++i)
        net.hosts[QStringLiteral("10.0.0.%1").arg(i)] = {true, 1.0, 64, QStringLiteral("02:00:00:00:00:%1").arg(i, 2, 10, QLatin1Char('0')), 2ms, 30ms};
    bool stop = false;
    // The hook runs before its own request is recorded, so 19 recorded calls mean that the 20th is
    // starting. The slow ARP answers of 30 ms keep the earlier requests open until then, which is
    // why none of them has been streamed yet.
    net.on_resolve_start = [&](const QString&) {
        if (net.probe.resolve_calls.size() == 19) stop = true;  // the 20th request starts under the stop
    };
    std::vector<Discovered> emitted;
    auto got = sweep(QStringLiteral("10.0.0.0/27"), net, &emitted, [&] { return stop; });
    EXPECT_EQ(net.probe.resolve_calls.size(), 20u);  // the hosts waiting for a permit never ask
    EXPECT_EQ(got.size(), 20u);                      // requests in flight finish and are kept
    EXPECT_TRUE(emitted.empty());                    // ...but nothing after the stop is streamed
}

TEST(SendArpTier, CallbackErrorEndsTheCallWithoutWaiting) {
    FakeNet net;
    net.hosts["10.0.0.1"] = {true, 1.0, 64, MAC1};
    net.hosts["10.0.0.2"] = {true, 1.0, 64, MAC3, 2000ms};
    // Stays false only if the call ends before the 2 s ping of .2 does. Waiting for the remaining
    // hosts before passing the error on would set it.
    bool slow_done = false;
    net.on_ping_done = [&](const QString& ip) {
        if (ip == "10.0.0.2") slow_done = true;
    };
    auto seams = seams_for(net);
    // Calls the tier directly, because sweep builds its own callback and this test needs one that
    // throws.
    EXPECT_THROW(run_task<std::vector<Discovered>>([&]() -> Task<std::vector<Discovered>> {
                     co_return co_await discover_via_sendarp(
                         QStringLiteral("10.0.0.0/30"), [] { return false; }, 1.0,
                         [](const Discovered&) { throw std::runtime_error("sink failed"); }, seams);
                 }),
                 std::runtime_error);
    EXPECT_FALSE(slow_done);
}

TEST(SendArpTier, OversizedSubnetRaisesValueError) {
    FakeNet net;
    // A /19 has 8190 host addresses, twice as many as the /20 of the wide lab test. The error has
    // to come before any address is pinged.
    EXPECT_THROW(sweep(QStringLiteral("10.0.0.0/19"), net, nullptr), ValueError);
    EXPECT_EQ(net.probe.pings_started, 0);
}

// The raw sweep is expected only with both admin rights and the driver; the other three
// combinations end in pings plus the ARP cache.
struct FallbackCase {
    bool admin;
    bool npcap;
    bool want_raw;
};

class SendArpFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(SendArpFallback, UnavailableResolverWarnsOnceAndUsesTheFallbackList) {
    const auto c = GetParam();
    FakeNet net;
    net.hosts["10.0.0.1"] = {true, 1.0, 64, std::nullopt};
    auto seams = seams_for(net);
    // A null resolver is what sends the scan to its fallback. The ping seam from seams_for stays
    // set, so sweep keeps these changed seams.
    seams.arp_resolver = [] { return std::shared_ptr<arp::ArpResolver>(); };
    int npcap_asked = 0;
    seams.is_admin = [&] { return c.admin; };
    seams.has_npcap = [&] { ++npcap_asked; return c.npcap; };
    // Answers with .6 before .3, and the expected list has the same order: this path does not sort
    // by address.
    seams.arp_sweep = [](const QString& cidr) {
        EXPECT_EQ(cidr, QStringLiteral("10.0.0.0/29"));
        return std::vector<SweepAnswer>{{"10.0.0.6", MAC5}, {"10.0.0.3", MAC3}};
    };
    // Only .6 replies to the echo. The silent .3 must still be kept, without latency and TTL,
    // because it answered the ARP sweep.
    seams.icmp_ping = [](const QString& ip, double) -> Task<std::optional<EchoReply>> {
        if (ip == "10.0.0.6") co_return EchoReply{0.4, 64};
        co_return std::nullopt;
    };
    // The host .1 has no MAC in net.hosts, so finding MAC1 in the result proves that it was read
    // from this cache.
    seams.read_arp_cache = [] { return ArpCacheMap{{"10.0.0.1", MAC1}}; };

    LogCapture logs;
    std::vector<Discovered> emitted;
    auto got = sweep(QStringLiteral("10.0.0.0/29"), net, &emitted, {}, seams);

    std::vector<Discovered> want = c.want_raw ? std::vector<Discovered>{{"10.0.0.6", MAC5, 0.4, 64},
                                                                        {"10.0.0.3", MAC3, std::nullopt, std::nullopt}}
                                              : std::vector<Discovered>{{"10.0.0.1", MAC1, 1.0, 64}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(emitted, want);
    EXPECT_EQ(npcap_asked, c.admin ? 1 : 0);  // the driver is asked only when elevated
    // The raw path pings through icmp_ping, which this counter does not see, while the other path
    // pings all six addresses of the /29.
    EXPECT_EQ(net.probe.pings_started, c.want_raw ? 0 : 6);
    auto warnings = logs.messages(log::Level::Warning, "kestrovan.scan.core");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Per-IP ARP resolver unavailable (no per-IP ARP resolver on this platform); falling back");
}

INSTANTIATE_TEST_SUITE_P(Choice, SendArpFallback,
                         ::testing::Values(FallbackCase{true, true, true}, FallbackCase{true, false, false},
                                           FallbackCase{false, true, false}, FallbackCase{false, false, false}));
