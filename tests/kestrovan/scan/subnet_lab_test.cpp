// get_local_ip and get_local_subnet against the routing table of a lab scanner.
#include <gtest/gtest.h>

#include "kestrovan/log.h"
#include "kestrovan/scan/subnet.h"
#include "support/log_capture.h"
#include "support/lab.h"

using namespace kestrovan::scan;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

TEST(SubnetLab, LocalAddressFollowsTheDefaultRoute) {
    KESTROVAN_REQUIRE_LAB();
    struct Case {
        int prefix_len;
        bool with_gateway;
    } cases[] = {{24, true}, {28, true}, {24, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix_len);
        kestrovan::test::LabSpec spec;
        spec.prefix_len = c.prefix_len;
        spec.with_gateway = c.with_gateway;
        spec.hosts = {{.name = "h1"}};
        auto lab = kestrovan::test::Lab::create(spec);
        // Created anew in each round and after the lab, so the counts below cover only the two
        // calls under test.
        kestrovan::test::LogCapture logs;
        if (!c.with_gateway) {
            // On-link subnet only: 8.8.8.8 has no route.
            EXPECT_EQ(get_local_ip(), std::nullopt);
            EXPECT_EQ(get_local_subnet(), "192.168.1.0/24");
            // Two calls without a route give two warnings, even though the second still returns a
            // subnet.
            EXPECT_EQ(logs.messages(kestrovan::log::Level::Warning, "kestrovan.scan.subnet").size(), 2u);
            continue;
        }
        EXPECT_EQ(get_local_ip(), std::optional<QString>(q(lab->scanner_ip())));
        // Always the /24 around the address, whatever the real prefix.
        const QString expected = parse_subnet(q(lab->scanner_ip()) + "/24").text();
        EXPECT_EQ(get_local_subnet(), expected);
        // Only a /24 lab has the same subnet as the result. With a /28 the lab's own network is
        // narrower, while the result still spans 256 addresses.
        if (c.prefix_len == 24) {
            EXPECT_EQ(expected, q(lab->subnet()));
        }
        // No logger name is given here, so a warning from elsewhere would fail the test too.
        EXPECT_TRUE(logs.messages(kestrovan::log::Level::Warning).empty());
    }
}

}  // namespace
