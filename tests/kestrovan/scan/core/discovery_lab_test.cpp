// The discovery tiers against a lab /24: 50 live hosts, 10 of them dropping
// ICMP, a few losing ARP replies, one with a Windows-like TTL.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "kestrovan/scan/arp/resolver.h"
#include "kestrovan/scan/core/fallback_tiers.h"
#include "kestrovan/scan/core/ping.h"
#include "kestrovan/scan/core/sendarp_tier.h"
#include "kestrovan/scan/subnet.h"
#include "support/lab.h"
#include "support/log_capture.h"

using namespace kestrovan;
using namespace kestrovan::scan;
using kestrovan::test::Lab;
using kestrovan::test::LabSpec;
using kestrovan::test::LogCapture;
using Clock = std::chrono::steady_clock;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

struct Expected {
    std::string mac;
    bool icmp = true;
    bool lossy_arp = false;
};

class DiscoveryLab : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        expected.clear();
        if (Lab::unavailable_reason()) return;
        LabSpec spec;
        for (int i = 0; i < 50; ++i) {
            kestrovan::test::LabHostSpec h;
            h.name = "h" + std::to_string(i);
            h.drop_icmp = i % 5 == 1;                        // 10 ICMP-silent hosts
            if (i == 2 || i == 17 || i == 33) h.arp_loss_percent = 25;  // lossy ARP, ICMP answering
            if (i == 4) h.ttl = 128;
            spec.hosts.push_back(h);
        }
        lab = Lab::create(spec).release();
        for (const auto& name : lab->host_names()) {
            const auto& hs = spec.hosts;
            auto it = std::find_if(hs.begin(), hs.end(), [&](const auto& h) { return h.name == name; });
            if (it == hs.end()) continue;
            expected[lab->ip(name)] = {lab->mac(name), !it->drop_icmp, it->arp_loss_percent > 0};
        }
        if (auto gw = lab->gateway_ip()) expected[*gw] = {lab->mac("gw"), true, false};
    }
    static void TearDownTestSuite() {
        delete lab;
        lab = nullptr;
    }
    void SetUp() override {
        KESTROVAN_REQUIRE_LAB();
        ASSERT_TRUE(lab);
        ASSERT_EQ(expected.size(), 51u);
    }

    static Lab* lab;
    static std::map<std::string, Expected> expected;  // by IP: lab hosts and the gateway
};

Lab* DiscoveryLab::lab = nullptr;
std::map<std::string, Expected> DiscoveryLab::expected;

std::map<std::string, Discovered> by_ip(const std::vector<Discovered>& list) {
    std::map<std::string, Discovered> out;
    for (const auto& d : list) out[d.ip.toStdString()] = d;
    return out;
}

// Checks every expected host that was found (true MAC; latency and TTL exactly
// when it answers ICMP) and that only lossy-ARP hosts are missing; returns how
// many lossy hosts were found.
std::size_t check_found_hosts(const std::map<std::string, Expected>& expected,
                              const std::map<std::string, Discovered>& found) {
    std::size_t lossy_found = 0;
    for (const auto& [ip, e] : expected) {
        SCOPED_TRACE(ip);
        auto it = found.find(ip);
        if (it == found.end()) {
            EXPECT_TRUE(e.lossy_arp);
            continue;
        }
        lossy_found += e.lossy_arp;
        EXPECT_EQ(it->second.mac, std::optional<QString>(q(e.mac)));
        if (e.icmp && e.lossy_arp) {
            // Its echo waits on the kernel's own ARP, whose reply may be lost
            // too; it may then be found through ARP alone.
            EXPECT_EQ(it->second.latency_ms.has_value(), it->second.ttl.has_value());
        } else if (e.icmp) {
            EXPECT_TRUE(it->second.latency_ms.has_value());
            EXPECT_GT(it->second.latency_ms.value_or(0.0), 0.0);
            EXPECT_TRUE(it->second.ttl.has_value());
        } else {
            EXPECT_EQ(it->second.latency_ms, std::nullopt);
            EXPECT_EQ(it->second.ttl, std::nullopt);
        }
    }
    return lossy_found;
}

bool ascending(const std::vector<Discovered>& list) {
    for (std::size_t i = 1; i < list.size(); ++i)
        if (*parse_ipv4(list[i - 1].ip) >= *parse_ipv4(list[i].ip)) return false;
    return true;
}

}  // namespace

TEST_F(DiscoveryLab, PerIpArpTierFindsEveryLiveHostWithItsMacAndStreamsEarly) {
    // The real OS ping, with the start of each ping noted inside its permit.
    std::map<QString, Clock::time_point> ping_started;
    std::vector<Clock::time_point> emitted_at;
    std::vector<Discovered> emitted;
    DiscoverySeams seams;
    seams.ping = [&](const QString& ip, AsyncSemaphore& sem, const IsCancelled& c, double t) -> Task<PingOutcome> {
        return [](QString ip, AsyncSemaphore& sem, IsCancelled c, double t,
                  std::map<QString, Clock::time_point>& started) -> Task<PingOutcome> {
            auto permit = co_await sem.acquire();
            started[ip] = Clock::now();
            AsyncSemaphore own(co_await asio::this_coro::executor, 1);
            co_return co_await _subprocess_ping(ip, own, c, t);
        }(ip, sem, c, t, ping_started);
    };
    const auto t0 = Clock::now();
    auto got = run_task<std::vector<Discovered>>([&]() -> Task<std::vector<Discovered>> {
        co_return co_await discover_via_sendarp(
            q(lab->subnet()), [] { return false; }, 1.0,
            [&](const Discovered& d) {
                emitted.push_back(d);
                emitted_at.push_back(Clock::now());
            },
            seams);
    });
    const double total = std::chrono::duration<double>(Clock::now() - t0).count();

    EXPECT_TRUE(ascending(got));
    auto found = by_ip(got);
    // Only a lossy host can be missed: its replies to both of the kernel's
    // requests were lost, so its ping failed and its single resolve found no answer.
    const std::size_t lossy_found = check_found_hosts(expected, found);
    EXPECT_EQ(found[lab->ip("h4")].ttl, 128);
    // The scanner answers its own ping but has no ARP entry of its own.
    ASSERT_TRUE(found.count(lab->scanner_ip()));
    EXPECT_EQ(found[lab->scanner_ip()].mac, std::nullopt);
    EXPECT_EQ(found.size(), expected.size() + 1 - (3 - lossy_found));
    EXPECT_EQ(by_ip(emitted).size(), got.size());

    // Streaming: the first row is out before the last address is even pinged.
    const QString last = hosts_in_subnet(q(lab->subnet())).back();
    ASSERT_TRUE(ping_started.count(last));
    ASSERT_FALSE(emitted_at.empty());
    const double first_row = std::chrono::duration<double>(emitted_at.front() - t0).count();
    const double last_ping = std::chrono::duration<double>(ping_started[last] - t0).count();
    EXPECT_LT(first_row, last_ping);
    std::printf("per-IP ARP tier: %zu hosts (%zu of 3 lossy) in %.2f s, first row at %.3f s, last address pinged "
                "at %.2f s\n",
                got.size(), lossy_found, total, first_row, last_ping);
}

TEST_F(DiscoveryLab, ForcedTcpTierListsPingAnsweringHostsWithCachedMacs) {
    LogCapture logs;
    auto got = run_task<std::vector<Discovered>>([&]() -> Task<std::vector<Discovered>> {
        co_return co_await discover_via_tcp(hosts_in_subnet(q(lab->subnet())), [] { return false; }, 1.0);
    });
    EXPECT_TRUE(ascending(got));
    auto found = by_ip(got);
    for (const auto& [ip, e] : expected) {
        SCOPED_TRACE(ip);
        auto it = found.find(ip);
        if (!e.icmp) {
            EXPECT_EQ(it, found.end());  // ICMP-silent hosts are the tier's blind spot
            continue;
        }
        if (it == found.end()) {
            // A lost ARP reply can cost a lossy host its one ping.
            EXPECT_TRUE(e.lossy_arp);
            continue;
        }
        EXPECT_EQ(it->second.mac, std::optional<QString>(q(e.mac)));
        EXPECT_TRUE(it->second.latency_ms.has_value());
    }
    ASSERT_TRUE(found.count(lab->scanner_ip()));
    EXPECT_EQ(found[lab->scanner_ip()].mac, std::nullopt);  // not in its own ARP cache
    EXPECT_GE(found.size(), 41u - 3u + 1u);
}

TEST_F(DiscoveryLab, ForcedArpTierListsEveryArpAnsweringHost) {
    LogCapture logs;
    const auto t0 = Clock::now();
    auto got = run_task<std::vector<Discovered>>([&]() -> Task<std::vector<Discovered>> {
        co_return co_await discover_via_arp(q(lab->subnet()), [] { return false; }, 1.0);
    });
    const double total = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_TRUE(logs.messages(log::Level::Warning).empty());
    auto found = by_ip(got);
    EXPECT_EQ(found.size(), got.size());  // one answer per address
    // Only a reply lost on both passes misses a host.
    const std::size_t lossy_found = check_found_hosts(expected, found);
    EXPECT_EQ(found[lab->ip("h4")].ttl, 128);
    EXPECT_FALSE(found.count(lab->scanner_ip()));
    for (const auto& [ip, d] : found) EXPECT_TRUE(expected.count(ip)) << ip;
    std::printf("raw ARP sweep tier: %zu hosts (%zu of 3 lossy) in %.2f s\n", got.size(), lossy_found, total);
}

TEST_F(DiscoveryLab, UnavailableResolverWarnsOnceAndFallsBack) {
    for (bool admin : {true, false}) {
        SCOPED_TRACE(admin ? "elevated: raw sweep" : "not elevated: ping and ARP cache");
        LogCapture logs;
        DiscoverySeams seams;
        seams.arp_resolver = [] { return std::shared_ptr<arp::ArpResolver>(); };
        seams.is_admin = [admin] { return admin; };
        auto got = run_task<std::vector<Discovered>>([&]() -> Task<std::vector<Discovered>> {
            co_return co_await discover_via_sendarp(q(lab->subnet()), [] { return false; }, 1.0, {}, seams);
        });
        auto warnings = logs.messages(log::Level::Warning, "kestrovan.scan.core");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0],
                  "Per-IP ARP resolver unavailable (no per-IP ARP resolver on this platform); falling back");
        auto found = by_ip(got);
        // Only the raw sweep sees the ICMP-silent hosts; only the ping sees the scanner.
        EXPECT_EQ(found.count(lab->ip("h1")), admin ? 1u : 0u);
        EXPECT_EQ(found.count(lab->scanner_ip()), admin ? 0u : 1u);
        EXPECT_TRUE(found.count(lab->ip("h0")));
    }
}

TEST_F(DiscoveryLab, SweepWithoutEthernetRouteFallsBackToPing) {
    LogCapture logs;
    auto got = run_task<std::vector<Discovered>>([&]() -> Task<std::vector<Discovered>> {
        co_return co_await discover_via_arp(QStringLiteral("127.0.0.0/30"), [] { return false; }, 1.0);
    });
    auto warnings = logs.messages(log::Level::Warning, "kestrovan.scan.core");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("ARP sweep failed (no Ethernet interface routes 127.0.0.1", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find("); falling back to TCP mode"), std::string::npos);
    ASSERT_EQ(got.size(), 2u);  // both loopback addresses answer the OS ping
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].ip, QStringLiteral("127.0.0.%1").arg(i + 1));
        EXPECT_EQ(got[i].mac, std::nullopt);
        EXPECT_TRUE(got[i].latency_ms.has_value());
    }
}

TEST_F(DiscoveryLab, StopAfterTheFirstRowEmitsNoMore) {
    std::vector<Discovered> emitted;
    bool stop = false;
    auto got = run_task<std::vector<Discovered>>([&]() -> Task<std::vector<Discovered>> {
        co_return co_await discover_via_sendarp(
            q(lab->subnet()), [&] { return stop; }, 1.0,
            [&](const Discovered& d) {
                emitted.push_back(d);
                stop = true;
            });
    });
    EXPECT_EQ(emitted.size(), 1u);
    EXPECT_LT(got.size(), expected.size());  // addresses not yet pinged never start
    EXPECT_GE(got.size(), 1u);
}
