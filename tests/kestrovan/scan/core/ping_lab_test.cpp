// The OS ping against real hosts of the namespace lab.
#include <gtest/gtest.h>

#include <string>

#include "kestrovan/scan/core/ping.h"
#include "kestrovan/scan/process.h"
#include "support/lab.h"

using namespace kestrovan::scan;
using kestrovan::test::Lab;
using kestrovan::test::LabSpec;

namespace {

// Blocks on a loop run for this one ping, so calls in a test follow one another.
PingOutcome ping(const std::string& ip, double timeout) {
    return run_task<PingOutcome>(
        [&]() -> Task<PingOutcome> { co_return co_await _ping_once(QString::fromStdString(ip), timeout); });
}

TEST(OsPingLab, LiveHostGivesLatencyAndTtlOthersAreNotAlive) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    spec.prefix_len = 28;
    spec.hosts = {{.name = "live"}, {.name = "win", .ttl = 128}, {.name = "quiet", .drop_icmp = true}};
    auto lab = Lab::create(spec);

    const auto live = ping(lab->ip("live"), 1.0);
    EXPECT_TRUE(live.alive);
    ASSERT_TRUE(live.latency_ms.has_value());
    EXPECT_GT(*live.latency_ms, 0.0);
    // The spec sets no TTL for this host, so 64 is the lab's default; the next host shows that a
    // different value is read too.
    EXPECT_EQ(live.ttl, 64);
    EXPECT_EQ(ping(lab->ip("win"), 1.0).ttl, 128);

    // Comparing the whole outcome also demands that a failed ping carries no latency and no TTL.
    const PingOutcome not_alive{};
    EXPECT_EQ(ping(lab->ip("quiet"), 0.3), not_alive);
    // An address no lab host owns: here even ARP gets no answer, while the quiet host exists but
    // drops the echo.
    EXPECT_EQ(ping(lab->free_ips(1).at(0), 0.3), not_alive);
}

TEST(OsPingLab, TwoHundredPingsUnderFiftyPermitsNeverRunMoreThanFiftyChildren) {
    KESTROVAN_REQUIRE_LAB();
    LabSpec spec;
    // Indexes 0, 5, 10 and 15 drop ICMP, which leaves 16 hosts that answer.
    for (int i = 0; i < 20; ++i) spec.hosts.push_back({.name = "h" + std::to_string(i), .drop_icmp = i % 5 == 0});
    auto lab = Lab::create(spec);

    // Every lab host, then dead addresses, then the live ones once more.
    std::vector<std::string> targets;
    for (const auto& h : lab->host_names()) targets.push_back(lab->ip(h));
    // 20 hosts, 160 dead addresses and the 20 hosts again make 200 targets.
    for (const auto& ip : lab->free_ips(160)) targets.push_back(ip);
    for (const auto& h : lab->host_names()) targets.push_back(lab->ip(h));
    ASSERT_EQ(targets.size(), 200u);

    // The peak is kept by the process layer outside this test, so it is cleared before the first
    // child starts.
    reset_peak_running_children();
    std::size_t alive = 0, peak_permits = 0;
    run_task<void>([&]() -> Task<void> {
        // The semaphore needs the loop's executor, so it is created inside the coroutine. The
        // pings hold a reference to it and are all awaited before it goes out of scope.
        AsyncSemaphore sem(co_await asio::this_coro::executor, 50);
        std::vector<Task<PingOutcome>> pings;
        for (const auto& ip : targets)
            pings.push_back(_subprocess_ping(QString::fromStdString(ip), sem, [] { return false; }, 0.3));
        for (const auto& o : co_await gather_values(std::move(pings))) alive += o.alive;
        peak_permits = sem.peak_in_use();
    });
    EXPECT_EQ(alive, 32u);  // 16 answering hosts, twice
    EXPECT_EQ(peak_permits, 50u);
    EXPECT_EQ(peak_running_children(), 50u);  // spawned and not yet reaped: never above the permits
    // The children have been reaped too, not merely finished, by the time the pings return.
    EXPECT_EQ(running_children(), 0u);
}

}  // namespace
