/*
 * Checks the reader of the manuf file: which block names an address, which MAC texts it refuses,
 * which prefix lengths it accepts and how it reports a file it cannot read. Look-ups go to a
 * shared database read from a fixture, while the prefix rules use a small text parsed in memory.
 * An unknown address gives an empty optional, whereas unreadable input raises ManufError.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "kestrovan/scan/enrichment/manuf.h"
#include "reference_support.h"

using kestrovan::scan::ManufDatabase;
using kestrovan::scan::ManufError;

namespace {

// Opened on first use and kept for the later look-ups. If open() throws, the static stays unset
// and the next call tries again.
const ManufDatabase& fixture() {
    static const ManufDatabase db = ManufDatabase::open(kestrovan::test::enrichment_fixture("basic/manuf"));
    return db;
}

struct NameCase {
    const char* mac;
    const char* long_name;   // nullptr: none
    const char* short_name;  // nullptr: none
};

// A /36 leaves 12 free bits, hence 4096 addresses: 00:1B:C5:00:10:00 to 1F:FF. At 30:00 only the
// /24 matches. The block found decides alone: the one at 20:05 has no long name, and the long name
// of the /24 is not borrowed. The order of the lines in the file does not matter for blocks of
// different length.
TEST(ManufReader, MostSpecificBlockWins) {
    const NameCase cases[] = {
        {"00:00:0C:11:22:33", "Cisco Systems, Inc", "Cisco"},
        {"00-00-0c-11-22-33", "Cisco Systems, Inc", "Cisco"},
        {" 0:0:c:11:22:33 ", "Cisco Systems, Inc", "Cisco"},
        // A /36 inside its /24: the /36 covers only its own 4096 addresses.
        {"00:1B:C5:00:10:01", "OpenRB.com, Direct SIA", "OpenRBco"},
        {"00:1B:C5:00:1F:FF", "OpenRB.com, Direct SIA", "OpenRBco"},
        {"00:1B:C5:00:30:00", "IEEE Registration Authority", "IEEERegi"},
        {"00:1B:C5:00:20:05", nullptr, "GORAMO-J"},
        // /28 listed before its /24.
        {"70:B3:D5:F0:12:34", "Twenty Eight Bit Block Ltd", "Block28"},
        {"70:B3:D5:E0:12:34", "IEEE Registration Authority", "IEEERegi"},
        {"00:03:5F:00:00:01", "Prüftechnik Condition Monitoring GmbH & Co. KG", "Prüftech"},
        // An empty field between short and long name, and a trailing comment.
        {"00:00:D1:00:00:01", "Adaptec, Inc.", "Adaptec"},
        {"AC:DE:48:00:00:01", nullptr, "ShortOnly"},
        {"00:11:22:33:44:55", nullptr, nullptr},  // a prefix without names is no block
        {"12:34:56:78:9A:BC", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac);
        const QString mac = QString::fromUtf8(c.mac);
        const auto l = fixture().long_name(mac);
        const auto s = fixture().short_name(mac);
        // Presence is compared first and the text only when both sides have one, so a mismatch
        // fails the test without reading an empty optional.
        EXPECT_EQ(l.has_value(), c.long_name != nullptr);
        if (l && c.long_name) {
            EXPECT_EQ(*l, QString::fromUtf8(c.long_name));
        }
        EXPECT_EQ(s.has_value(), c.short_name != nullptr);
        if (s && c.short_name) {
            EXPECT_EQ(*s, QString::fromUtf8(c.short_name));
        }
    }
}

// Stricter than _mac_octets, which accepts a 0x prefix. A trailing colon counts as a further,
// empty field.
TEST(ManufReader, UnreadableMacTextRaises) {
    for (const char* bad : {"", "AABBCCDDEEFF", "AABB.CCDD.EEFF", "AA:BB:CC:DD:EE", "AA:BB:CC:DD:EE:FF:00",
                            "AA::CC:DD:EE:FF", "AA:BB:CC:DD:EE:100", "0x1:2:3:4:5:6", "AA:BB:CC:DD:EE:FF:"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(fixture().long_name(QString::fromUtf8(bad)), ManufError);
    }
}

// Three blocks remain: the /7, the /48 and one for AA:BB:CC, because lengths 49 and 0 are refused
// and the first of two equal prefixes is kept. 02 and 03 differ only in the eighth bit, so the /7
// covers both. The address ending in FE misses the /48 by one bit and falls to the three-octet
// prefix.
TEST(ManufReader, AnyPrefixLengthUpToFortyEight) {
    const auto db = ManufDatabase::parse(
        "02:00:00:00:00:00/7\tSeven\tSeven Bits\n"
        "AA:BB:CC:DD:EE:FF/48\tExact\tOne Address\n"
        "AA:BB:CC:DD:EE:FF/49\tTooLong\tRefused\n"
        "AA:BB:CC:DD:EE:FF/0\tZero\tRefused\n"
        "AA:BB:CC\tFirst\tFirst Listing\n"
        "AA:BB:CC\tSecond\tSecond Listing\r\n");
    EXPECT_EQ(db.size(), 3u);
    EXPECT_EQ(db.long_name(QStringLiteral("03:12:34:56:78:9A")), QStringLiteral("Seven Bits"));
    EXPECT_EQ(db.long_name(QStringLiteral("AA:BB:CC:DD:EE:FF")), QStringLiteral("One Address"));
    EXPECT_EQ(db.long_name(QStringLiteral("AA:BB:CC:DD:EE:FE")), QStringLiteral("First Listing"));
}

TEST(ManufReader, MissingOrUnreadableFileRaises) {
    QTemporaryDir dir;
    EXPECT_THROW(ManufDatabase::open(dir.path() + QStringLiteral("/absent")), ManufError);
    EXPECT_THROW(ManufDatabase::open(dir.path()), ManufError);  // a folder, not a file
}

}  // namespace
