/*
 * Checks how the port catalogue is read from YAML fixtures and how port names are looked up. Each
 * fixture goes through three separate readers, for quick ports, distinctive ports and names, while
 * a log capture counts the warnings they produce together. The second test puts the name map into
 * a PortCatalogue and queries it.
 */
#include <gtest/gtest.h>

#include "kestrovan/scan/enrichment/ports.h"
#include "support/log_capture.h"
#include "reference_support.h"

using namespace kestrovan::scan;
using kestrovan::log::Level;
using kestrovan::test::enrichment_fixture;

namespace {

// The file name in this text is fixed, so it appears even when the fixture read is another file,
// such as ports/absent.yaml.
const std::string kFallbackWarning = "Could not load protocol_ports.yaml (";

struct CatalogueCase {
    const char* file;
    // Order and repeats count here: catalogue.yaml expects 80 twice.
    std::vector<int> quick;
    // True where the file as a whole is unusable. missing_quick, empty_quick and all_udp also get
    // the fallback list, but without a warning, and their names are still read.
    bool warned;
    std::set<int> distinctive;
    std::unordered_map<int, QString> names;
};

TEST(PortCatalogue, FixturesFallBackAsDocumented) {
    const std::vector<int> fb = FALLBACK_QUICK_TCP_PORTS;
    const CatalogueCase cases[] = {
        {"ports/absent.yaml", fb, true, {}, {}},
        {"ports/empty.yaml", fb, true, {}, {}},
        {"ports/top_list.yaml", fb, true, {}, {}},
        {"ports/invalid.yaml", fb, true, {}, {}},
        {"ports/bad_utf8.yaml", fb, true, {}, {}},
        {"ports/non_mapping.yaml", fb, true, {}, {}},
        {"ports/missing_quick.yaml", fb, false, {}, {{80, QStringLiteral("HTTP")}}},
        {"ports/empty_quick.yaml", fb, false, {}, {{80, QStringLiteral("HTTP")}}},
        {"ports/all_udp.yaml", fb, false, {47808}, {{47808, QStringLiteral("BACnet/IP")}, {5353, QStringLiteral("mDNS")}}},
        {"ports/catalogue.yaml",
         {80, 554, 80, 9999, 8080},
         false,
         {554, 47808, 102},
         {{80, QStringLiteral("HTTP")},
          {8443, QStringLiteral("Web UI")},
          {161, QStringLiteral("SNMP")},
          {554, QStringLiteral("RTSP")},
          {47808, QStringLiteral("BACnet/IP")},
          {1234, QString()},
          {502, QStringLiteral("Not distinctive")},
          {102, QStringLiteral("Text flag")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = enrichment_fixture(c.file);
        kestrovan::test::LogCapture logs;
        EXPECT_EQ(_load_quick_tcp_ports(path), c.quick);
        EXPECT_EQ(_build_distinctive_ports(path), c.distinctive);
        EXPECT_EQ(_build_port_names(path), c.names);
        const auto warnings = logs.messages(Level::Warning, "kestrovan.scan.enrichment");
        // Three readers open the same file, yet a bad one may give only one warning. The assertion
        // also protects the warnings[0] accesses below.
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_TRUE(warnings[0].starts_with(kFallbackWarning)) << warnings[0];
            EXPECT_TRUE(warnings[0].ends_with("); using fallback ports")) << warnings[0];
            // Strictly longer than prefix plus suffix, so some reason must stand between the
            // brackets.
            EXPECT_GT(warnings[0].size(), kFallbackWarning.size() + std::string("); using fallback ports").size());
        }
    }
}

// A port listed without a name gives an empty string, while an unlisted one gives "Open port".
// Treating an empty name as missing would break the 1234 case.
TEST(PortCatalogue, ProtocolNames) {
    PortCatalogue cat;
    cat.port_names = _build_port_names(enrichment_fixture("ports/catalogue.yaml"));
    EXPECT_EQ(cat.protocol_name(80), QStringLiteral("HTTP"));
    EXPECT_EQ(cat.protocol_name(1234), QString());  // first listing has no name
    EXPECT_EQ(cat.protocol_name(3671), QStringLiteral("Open port"));  // listed only as text
    EXPECT_EQ(PortCatalogue{}.protocol_name(80), QStringLiteral("Open port"));
}

}  // namespace
