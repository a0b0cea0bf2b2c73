/*
 * Checks how ARP cache text becomes a map from IPv4 address to MAC. A single-line parser finds the
 * pair in one row, and the whole-output parsers for Windows and for the Linux proc table are run
 * on recorded files. Expected maps are compared whole, so an entry too many fails a test just as a
 * missing one does.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kestrovan/scan/core/fallback_tiers.h"

using namespace kestrovan::scan;

namespace {

// Opened in binary mode, so the recorded line endings reach the parser unchanged. A missing file
// marks the test as failed here and then yields empty text, which matters for tests that expect an
// empty result.
QString fixture(const char* name) {
    std::ifstream in(std::string(KESTROVAN_TEST_DATA_DIR) + "/arp/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream buf;
    buf << in.rdbuf();
    return QString::fromUtf8(buf.str());
}

struct LineCase {
    const char* line;
    const char* ip;   // nullptr: no entry
    const char* mac;
};

}  // namespace

TEST(ArpCacheLine, FindsFirstAddressAndMac) {
    // Both separators are accepted, even mixed within one MAC. Broadcast and all-zero addresses
    // count as no entry, and so does a line that has an address but no MAC, such as the interface
    // heading. In x1234.1.1.1 an octet can take three digits at most, so the match cannot begin at
    // the 1 and starts at 234.
    const LineCase cases[] = {
        {"  192.168.1.1           00-1a-2b-3c-4d-5e     dynamic", "192.168.1.1", "00:1A:2B:3C:4D:5E"},
        {"  192.168.1.1           00:1a-2b:3c-4d:5e     dynamic", "192.168.1.1", "00:1A:2B:3C:4D:5E"},
        {"  192.168.1.255         ff-ff-ff-ff-ff-ff     static", nullptr, nullptr},
        {"  10.20.0.9             00-00-00-00-00-00     invalid", nullptr, nullptr},
        {"Interface: 192.168.1.23 --- 0xb", nullptr, nullptr},
        {"  Internet Address      Physical Address      Type", nullptr, nullptr},
        {"", nullptr, nullptr},
        // Leftmost search: digits glued to the address are part of the scan.
        {"x1234.1.1.1 aa-bb-cc-dd-ee-ff", "234.1.1.1", "AA:BB:CC:DD:EE:FF"},
        // Why no resolving `arp -a` is ever read: a peer-chosen reverse name
        // that looks like an address wins the leftmost search.
        {"10.9.9.9 (10.77.0.5) at 02:4b:00:00:00:05 [ether] on eth0", "10.9.9.9", "02:4B:00:00:00:05"},
    };
    for (const auto& c : cases) {
        auto got = parse_arp_cache_line(QString::fromUtf8(c.line));
        // A null ip means that the line must yield nothing, so mac is not looked at.
        if (!c.ip) {
            EXPECT_FALSE(got) << c.line;
            continue;
        }
        // An assertion and not an expectation, because the lines below dereference the result.
        ASSERT_TRUE(got) << c.line;
        EXPECT_EQ(got->first, QString::fromLatin1(c.ip)) << c.line;
        EXPECT_EQ(got->second, QString::fromLatin1(c.mac)) << c.line;
    }
}

TEST(ArpCacheWindows, RecordedOutputOfTwoInterfaces) {
    ArpCacheMap got = parse_arp_a_output(fixture("windows10_en_two_interfaces.txt"));
    // Multicast rows are kept: the line parser drops broadcast and all-zero MACs, not group
    // addresses.
    ArpCacheMap want{
        {"192.168.1.1", "00:1A:2B:3C:4D:5E"},
        {"192.168.1.40", "B8:27:EB:12:34:56"},
        // listed under both interfaces: the later line wins
        {"192.168.1.77", "0A:00:27:00:00:13"},
        {"224.0.0.22", "01:00:5E:00:00:16"},
        {"224.0.0.251", "01:00:5E:00:00:FB"},
        {"239.255.255.250", "01:00:5E:7F:FF:FA"},
        {"192.168.56.101", "08:00:27:9A:BC:DE"},
    };
    EXPECT_EQ(got, want);
}

TEST(ArpCacheWindows, RecordedLocalizedOutput) {
    // Headings and type words change with the system's language, so the entries must be found by
    // the shape of the address and MAC alone.
    EXPECT_EQ(parse_arp_a_output(fixture("windows11_de.txt")), (ArpCacheMap{
                                                                  {"192.168.178.1", "3C:A6:2F:11:22:33"},
                                                                  {"192.168.178.31", "00:04:20:F1:E2:D3"},
                                                                  {"224.0.0.22", "01:00:5E:00:00:16"},
                                                              }));
    // The "invalid" entry's all-zero address is no MAC.
    EXPECT_EQ(parse_arp_a_output(fixture("windows10_es.txt")), (ArpCacheMap{
                                                                  {"10.20.0.1", "00:0C:29:AA:BB:CC"},
                                                                  {"224.0.0.251", "01:00:5E:00:00:FB"},
                                                              }));
    // Output without entries is an ordinary empty result, not an error.
    EXPECT_TRUE(parse_arp_a_output(fixture("windows_no_entries.txt")).empty());
}

TEST(ArpCacheLinux, ProcNetArpKeepsCompleteEntriesOnly) {
    ArpCacheMap want{
        {"10.77.0.1", "02:4B:00:00:00:01"},
        {"10.77.0.12", "02:4B:00:00:00:0C"},
        {"10.77.0.40", "02:4B:00:00:00:28"},  // complete + permanent flags
    };
    // The same text is parsed directly and then read through its path, so both ways in must agree.
    EXPECT_EQ(parse_proc_net_arp(fixture("linux_proc_net_arp.txt")), want);
    EXPECT_EQ(read_proc_net_arp(QStringLiteral(KESTROVAN_TEST_DATA_DIR "/arp/linux_proc_net_arp.txt")), want);
    // A file that cannot be opened reads as an empty table and raises nothing.
    EXPECT_TRUE(read_proc_net_arp(QStringLiteral(KESTROVAN_TEST_DATA_DIR "/arp/does-not-exist")).empty());
}
