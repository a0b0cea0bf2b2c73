/*
 * Checks the bytes of a reverse mDNS query, the reading of names and replies, and the choice of
 * the local address to send from. All of it works on byte arrays and numbers, without a socket.
 * The helpers build on each other: name_bytes encodes a name, record wraps it with type and
 * length, and message puts the header in front. Offsets inside compressed names are therefore
 * counted from the start of the finished message.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "kestrovan/scan/enrichment/mdns.h"
#include "kestrovan/scan/enrichment/outbound.h"
#include "support/bytes.h"

using namespace kestrovan::scan;

namespace {

using kestrovan::test::bytes;

// Writes each label as a length byte and its UTF-8 bytes, then a closing zero: "tv.local" takes
// 1+2+1+5+1 = 10 bytes. The length counts bytes, not characters. Empty parts are skipped because a
// zero length would end the name early. A label must stay below 64 bytes, since larger values have
// other meanings in DNS.
QByteArray name_bytes(const QString& dotted) {
    QByteArray out;
    for (const QString& label : dotted.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        const QByteArray l = label.toUtf8();
        out.append(static_cast<char>(l.size()));
        out += l;
    }
    out.append('\0');
    return out;
}

// The owner is passed as raw bytes so that a test can give a compression pointer in place of a
// full name. Type and length are written high byte first. Class 0x8001 is IN with the cache-flush
// bit, and 120 is the time to live in seconds.
QByteArray record(const QByteArray& owner, int type, const QByteArray& rdata) {
    QByteArray r = owner;
    const int len = static_cast<int>(rdata.size());
    r += bytes({type >> 8, type & 0xFF, 0x80, 0x01, 0, 0, 0, 120, len >> 8, len & 0xFF});
    r += rdata;
    return r;
}

// The counts go into single low bytes and must stay below 256. The header takes 12 bytes, so the
// first name of the body lies at offset 0x0C.
QByteArray message(int qdcount, int ancount, const QByteArray& body) {
    return bytes({0, 0, 0x84, 0, 0, qdcount, 0, ancount, 0, 0, 0, 0}) + body;
}

const QString OWNER = QStringLiteral("20.1.168.192.in-addr.arpa");

}  // namespace

TEST(MdnsWire, QueryIsTheGoldenBytes) {
    const QByteArray expected =
        bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x32, 0x30,
               0x01, 0x31, 0x03, 0x31, 0x36, 0x38, 0x03, 0x31, 0x39, 0x32, 0x07, 0x69, 0x6e, 0x2d, 0x61,
               0x64, 0x64, 0x72, 0x04, 0x61, 0x72, 0x70, 0x61, 0x00, 0x00, 0x0c, 0x80, 0x01});
    // Header 12, name 27, type and class 4 bytes. This checks the table itself before it is
    // compared.
    ASSERT_EQ(expected.size(), 43);
    EXPECT_EQ(_mdns_ptr_query(QStringLiteral("192.168.1.20")), expected);
    EXPECT_EQ(_reverse_name(QStringLiteral("192.168.1.20")), OWNER);
}

// Leading zeros, a missing field, a value above 255 or a trailing space all count as no address.
TEST(MdnsWire, OnlyStrictIpv4MakesAQuery) {
    for (const char* ip : {"fe80::1", "192.168.1", "192.168.01.5", "256.1.1.1", "1.2.3.4 ", ""}) {
        EXPECT_TRUE(_mdns_ptr_query(QString::fromLatin1(ip)).isEmpty()) << ip;
        EXPECT_FALSE(_reverse_name(QString::fromLatin1(ip))) << ip;
    }
}

// The second result is the offset behind the name where it was read, not behind the target of a
// pointer. "earlier.local" fills bytes 0 to 14, "cam" 15 to 18 and the pointer 19 and 20, which
// gives 21. If the data ends before the name does, the text read so far is returned with the
// starting offset unchanged. A step limit ends pointer loops.
TEST(MdnsWire, ReadsNames) {
    struct Case {
        const char* what;
        QByteArray data;
        qsizetype offset;
        QString name;
        qsizetype after;
    } cases[] = {
        {"plain", name_bytes("tv.local") + bytes({9}), 0, "tv.local", 10},
        {"label then pointer", name_bytes("earlier.local") + bytes({3, 'c', 'a', 'm', 0xC0, 0x00, 7}), 15,
         "cam.earlier.local", 21},
        {"pointer to itself", bytes({1, 'a', 0xC0, 0x02}), 0, "a", 4},
        // 128 steps: 64 labels and 64 jumps back to the start.
        {"pointer back to the start", bytes({1, 'a', 0xC0, 0x00}), 0, QStringList(64, "a").join('.'), 4},
        {"runs off the end", bytes({3, 'a', 'b', 'c', 4, 'l'}), 0, "abc.l", 0},
        {"cut pointer", bytes({1, 'a', 0xC0}), 0, "a", 0},
        {"start past the end", bytes({1, 'a'}), 7, "", 7},
        {"invalid UTF-8", bytes({3, 'a', 0xFF, 'b', 0}), 0, QStringLiteral("a\uFFFDb"), 5},
    };
    for (const auto& c : cases) {
        const auto [name, after] = _read_dns_name(c.data, c.offset);
        EXPECT_EQ(name, c.name) << c.what;
        EXPECT_EQ(after, c.after) << c.what;
    }
}

// A name is taken only from a PTR record whose owner is the name asked for; other records are
// stepped over. An empty result stands for no usable answer. In the compressed case the pointer is
// 12 for the header, 31 for the question, 12 for the A record's owner and fixed fields, and 2 for
// the label "a". That makes 57, where "local" begins.
TEST(MdnsWire, ParsesReplies) {
    const QByteArray owner = name_bytes(OWNER);
    const QByteArray question = owner + bytes({0, 12, 0x80, 1});
    const QByteArray ptr = record(owner, 12, name_bytes("office-tv.local"));
    struct Case {
        const char* what;
        QByteArray data;
        QString name;
    } cases[] = {
        {"short", QByteArray(11, '\0'), ""},
        {"plain query, no answer", message(1, 0, question), ""},
        {"one PTR", message(0, 1, ptr), "office-tv.local"},
        {"after the question", message(1, 1, question + ptr), "office-tv.local"},
        {"A record then PTR",
         message(0, 2, record(name_bytes("office-tv.local"), 1, bytes({192, 168, 1, 20})) + ptr), "office-tv.local"},
        {"owner compared without case", message(0, 1, record(name_bytes(OWNER.toUpper()), 12, name_bytes("x.local"))),
         "x.local"},
        {"foreign owner refused", message(0, 1, record(name_bytes("21.1.168.192.in-addr.arpa"), 12, name_bytes("x.local"))),
         ""},
        {"foreign PTR then ours",
         message(0, 2, record(name_bytes("9.9.9.9.in-addr.arpa"), 12, name_bytes("liar.local")) + ptr),
         "office-tv.local"},
        // Owner as a pointer to the question's name; target as a label plus a
        // pointer to the ".local" suffix of an earlier name.
        {"compressed owner and target",
         message(1, 2,
                 question + record(bytes({0xC0, 0x0C}), 1, name_bytes("a.local")) +
                     record(bytes({0xC0, 0x0C}), 12, bytes({4, 'l', 'a', 'm', 'p', 0xC0, 12 + 31 + 12 + 2}))),
         "lamp.local"},
        {"empty target", message(0, 1, record(owner, 12, bytes({0}))), ""},
        {"invalid UTF-8 in target", message(0, 1, record(owner, 12, bytes({3, 't', 0xC3, 'v', 0}))),
         QStringLiteral("t\uFFFDv")},
        {"cut fixed fields", message(0, 1, owner + bytes({0, 12, 0})), ""},
        {"pointer loop as owner", message(0, 1, bytes({0xC0, 0x0C})), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(_parse_mdns_ptr(c.data, OWNER), c.name) << c.what;
}

TEST(MdnsSource, PicksTheAdapterWhoseSubnetHoldsTheTarget) {
    // Puts the first octet in the top byte, so that masks and addresses line up bit by bit.
    auto ip = [](int a, int b, int c, int d) { return static_cast<std::uint32_t>(a << 24 | b << 16 | c << 8 | d); };
    const std::vector<LocalSubnet> adapters{
        {ip(192, 168, 0, 7), ip(255, 255, 255, 0)},   // Wi-Fi with the default route
        {ip(10, 20, 0, 5), ip(255, 255, 0, 0)},       // device LAN
        {ip(10, 20, 30, 9), ip(255, 255, 255, 0)},    // a narrower subnet inside it
        {ip(127, 0, 0, 1), ip(255, 0, 0, 0)},
    };
    EXPECT_EQ(choose_source_address(ip(10, 20, 4, 4), adapters), ip(10, 20, 0, 5));
    EXPECT_EQ(choose_source_address(ip(10, 20, 30, 40), adapters), ip(10, 20, 30, 9));
    EXPECT_EQ(choose_source_address(ip(192, 168, 0, 50), adapters), ip(192, 168, 0, 7));
    EXPECT_EQ(choose_source_address(ip(172, 16, 0, 1), adapters), std::nullopt);
}
