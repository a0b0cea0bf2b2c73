// The per-IP ARP tier over a /20 lab (4094 addresses, about 60 live hosts):
// every live host is found with its MAC, and the scan never holds more
// neighbour entries than a stock kernel's table takes. The table's limits are
// global and only visible in the first network namespace, so the lab cannot
// set stock ones: it measures what the scan holds instead.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "kestrovan/scan/core/sendarp_tier.h"
#include "kestrovan/scan/loop.h"
#include "support/lab.h"
#include "support/log_capture.h"
#include "support/wide_lab.h"

namespace kestrovan::test {
namespace {

using namespace kestrovan::scan;

TEST(WideSubnetLab, SlashTwentyAtTwoHundredMillisecondsFindsEveryHostWithinStockNeighbourLimits) {
    KESTROVAN_REQUIRE_LAB();
    auto lab = Lab::create(wide_lab_spec());
    std::map<std::string, std::string> expected;
    for (const auto& h : lab->host_names()) expected[lab->ip(h)] = lab->mac(h);
    if (auto gw = lab->gateway_ip()) expected[*gw] = lab->mac("gw");
    lab->exec("", "ip neigh flush dev " + lab->scanner_if());

    LogCapture log(kestrovan::log::Level::Warning);
    NeighbourSampler sampler;
    const auto t0 = std::chrono::steady_clock::now();
    const auto found = run_task<std::vector<Discovered>>([&]() -> Task<std::vector<Discovered>> {
        co_return co_await discover_via_sendarp(QString::fromStdString(lab->subnet()), [] { return false; }, 0.2);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sampler.stop();

    std::map<std::string, std::string> got;
    for (const auto& d : found) got[d.ip.toStdString()] = d.mac.value_or(QString()).toStdString();
    got.erase(lab->scanner_ip());
    EXPECT_EQ(got, expected);
    // The kernel refuses an entry only when it holds gc_thresh3 it cannot
    // collect. Unanswered addresses never take more than three quarters of a stock table,
    // the answered ones (the live hosts) come on top. The FAILED entries pile
    // up here only because this machine's limits are raised; a stock kernel
    // collects them.
    EXPECT_LE(sampler.peak_held(), STOCK_GC_THRESH3 / 4 * 3 + expected.size() + 32);
    EXPECT_LT(sampler.peak_held(), STOCK_GC_THRESH3);
    EXPECT_TRUE(log.messages(kestrovan::log::Level::Warning).empty());
    std::printf("/20 at 200 ms: %.1f s, %zu hosts, neighbour entries at most %zu (%zu held)\n", seconds, found.size(),
                sampler.peak_total(), sampler.peak_held());
}

}  // namespace
}  // namespace kestrovan::test
