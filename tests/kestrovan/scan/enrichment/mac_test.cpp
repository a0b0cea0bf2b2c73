/*
 * Checks how MAC text is split into six octets, what the two flag bits of the first octet mean,
 * and how a vendor text is chosen from them and the manuf file. Two readers with different
 * strictness are involved: _mac_octets takes loose number forms that the manuf reader refuses, so
 * an address can have usable bits and yet no name. Most vendor cases share one database, while the
 * tests of loading build their own from a temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "kestrovan/scan/enrichment/mac.h"
#include "support/log_capture.h"
#include "reference_support.h"

using namespace kestrovan::scan;

namespace {

// An empty want means that the text has to be refused as a whole.
struct OctetCase {
    const char* text;
    std::optional<std::array<int, 6>> want;
};

// Colons and hyphens both separate and may be mixed, and exactly six fields are needed. Each field
// is a hexadecimal integer that may carry white space, a plus sign, a 0x prefix, leading zeros or
// single underscores. The limit applies to the value and not to the digit count: "000ff" is 255
// and passes, "100" is 256 and fails.
TEST(MacOctets, ParsesByTheGeneralIntegerRule) {
    using A = std::array<int, 6>;
    // The literal with \x1f is split in two because a hex escape would otherwise swallow the
    // digits that follow it.
    const OctetCase cases[] = {
        {"AA:BB:CC:DD:EE:FF", A{170, 187, 204, 221, 238, 255}},
        {"aa-bb-cc-dd-ee-ff", A{170, 187, 204, 221, 238, 255}},
        {"AA:BB-CC:DD-EE:FF", A{170, 187, 204, 221, 238, 255}},
        {"0:1:2:3:4:5", A{0, 1, 2, 3, 4, 5}},
        {"  00:01:02:03:04:05\t", A{0, 1, 2, 3, 4, 5}},
        {"\x1f" "00:01:02:03:04:05", A{0, 1, 2, 3, 4, 5}},
        {"0x0a: +b:0c :0_0:000ff:+0", A{10, 11, 12, 0, 255, 0}},
        {"-1:0:0:0:0:0", std::nullopt},  // "-" separates: seven fields
        {"0x_1f:1:2:3:4:5", A{31, 1, 2, 3, 4, 5}},
        {"\xd9\xa3:1:2:3:4:5", A{3, 1, 2, 3, 4, 5}},  // ARABIC-INDIC DIGIT THREE
        {"AABB.CCDD.EEFF", std::nullopt},
        {"AABBCCDDEEFF", std::nullopt},
        {"AA:BB:CC:DD:EE", std::nullopt},
        {"AA:BB:CC:DD:EE:FF:00", std::nullopt},
        {"AA::CC:DD:EE:FF", std::nullopt},
        {"AA:BB:CC:DD:EE:100", std::nullopt},
        {"AA:BB:CC:DD:EE:-1", std::nullopt},
        {"AA:BB:CC:DD:EE:GG", std::nullopt},
        {"AA:BB:CC:DD:EE:F__F", std::nullopt},
        {"AA:BB:CC:DD:EE:_F", std::nullopt},
        {"AA:BB:CC:DD:EE:0x", std::nullopt},
        {"AA:BB:CC:DD:EE:\xc2\xb2", std::nullopt},  // SUPERSCRIPT TWO is no decimal digit
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(_mac_octets(text), c.want);
        // Text that does not parse makes both bit tests answer false.
        if (!c.want) {
            EXPECT_FALSE(is_multicast_mac(text));
            EXPECT_FALSE(is_locally_administered_mac(text));
        }
    }
}

// Multicast is bit 0 of the first octet and locally administered is bit 1. 0x01 sets the first,
// 0x02 the second, and 0xFF both.
TEST(MacOctets, BitTests) {
    EXPECT_TRUE(is_multicast_mac(QStringLiteral("01:00:5E:00:00:FB")));
    EXPECT_TRUE(is_multicast_mac(QStringLiteral("FF:FF:FF:FF:FF:FF")));
    EXPECT_FALSE(is_multicast_mac(QStringLiteral("02:00:00:00:00:01")));
    EXPECT_TRUE(is_locally_administered_mac(QStringLiteral("02:00:00:00:00:01")));
    EXPECT_FALSE(is_locally_administered_mac(QStringLiteral("00:00:0C:11:22:33")));
}

// Built on first use and then shared, so the file is parsed once. The second path is the default
// for an absent first file; it leads nowhere, so names can come only from the fixture.
const VendorLookup& fixture_lookup() {
    static const VendorLookup lookup(kestrovan::test::enrichment_fixture("basic/manuf"), QStringLiteral("/nonexistent"));
    return lookup;
}

struct VendorCase {
    std::optional<const char*> mac;
    const char* want;
};

// A name from the file comes before the randomized text: 0x0A has bit 1 set, yet its registered
// block is reported. A block with only a short name gives that one. An unlisted address gives the
// randomized text if bit 1 is set, as in 0x02, and nothing otherwise, as in 0x10.
TEST(VendorForMac, DecidesInOrder) {
    const VendorCase cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"00:00:00:00:00:00", ""},  // the file lists 00:00:00, yet no look-up is made
        {"FF:FF:FF:FF:FF:FF", ""},
        {"01:00:5E:00:00:FB", ""},
        {"33:33:00:00:00:01", ""},
        {"02:00:00:00:00:01", "Mobile device (randomized MAC)"},
        {"0A:00:00:12:34:56", "Locally Registered Block Ltd"},  // a registered block wins
        {"10:34:56:78:9A:BC", ""},
        {"00:00:0C:11:22:33", "Cisco Systems, Inc"},
        {"00-00-0c-11-22-33", "Cisco Systems, Inc"},
        {"AC:DE:48:00:00:01", "ShortOnly"},
        {"AABBCCDDEEFF", ""},
        // Parses as octets but the reader cannot read it: no name, yet the bits still count.
        {"0x02:0:0:0:0:1", "Mobile device (randomized MAC)"},
        {"0x00:0:c:0:0:1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac.value_or("<none>"));
        // Stays empty for the first case, so that an absent MAC is tested apart from an empty
        // text.
        std::optional<QString> mac;
        if (c.mac) mac = QString::fromUtf8(*c.mac);
        EXPECT_EQ(vendor_for_mac(fixture_lookup(), mac), QString::fromUtf8(c.want));
    }
}

// A folder in the file's place exists, so the default is not tried although it is a good file. The
// block at 0A:00:00 then loses its name and falls back to the randomized text.
TEST(VendorForMac, FailedLoadDisablesLookupButKeepsRandomizedText) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("manuf")));  // exists, cannot be read
    // Has to exist before the lookup, whose constructor loads the file and logs the failure.
    kestrovan::test::LogCapture logs;
    const VendorLookup lookup(dir.path() + QStringLiteral("/manuf"), kestrovan::test::enrichment_fixture("basic/manuf"));
    EXPECT_FALSE(lookup.enabled());
    const auto warnings = logs.messages(kestrovan::log::Level::Warning, "kestrovan.scan.enrichment");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("manuf parser failed to load (")) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with("); vendor lookup disabled")) << warnings[0];
    EXPECT_EQ(vendor_for_mac(lookup, QStringLiteral("02:00:00:00:00:01")), RANDOMIZED_MAC_VENDOR);
    EXPECT_EQ(vendor_for_mac(lookup, QStringLiteral("0A:00:00:12:34:56")), RANDOMIZED_MAC_VENDOR);
    EXPECT_EQ(vendor_for_mac(lookup, QStringLiteral("00:00:0C:11:22:33")), QString());
}

// Nothing is created in the folder, so the first path is absent. The Cisco name shows that the
// default was really loaded.
TEST(VendorForMac, AbsentFileUsesTheDefaultSilently) {
    QTemporaryDir dir;
    kestrovan::test::LogCapture logs;
    const VendorLookup lookup(dir.path() + QStringLiteral("/manuf"), kestrovan::test::enrichment_fixture("basic/manuf"));
    EXPECT_TRUE(logs.messages(kestrovan::log::Level::Warning).empty());
    EXPECT_EQ(vendor_for_mac(lookup, QStringLiteral("00:00:0C:11:22:33")), QStringLiteral("Cisco Systems, Inc"));
}

}  // namespace
