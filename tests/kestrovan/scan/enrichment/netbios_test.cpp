/*
 * Checks the NetBIOS node-status code both as plain byte functions and as a real UDP exchange over
 * loopback. reply() assembles a response from Entry values, with arguments that bend single
 * fields, and the parser cases feed its output to _parse_netbios_response. The query tests drive
 * _netbios_query through run_task, one of them against a thread that sends such a reply from port
 * 137. That responder has to be bound before the query starts, and its fd tells the test whether
 * to go on.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kestrovan/scan/enrichment/netbios.h"
#include "support/bytes.h"

using namespace kestrovan::scan;

namespace {

using kestrovan::test::bytes;

struct Entry {
    QByteArray name;  // up to 15 bytes, padded with spaces
    // 0 marks the workstation entry whose name the parser wants; the cases also use 0x20 and 0x03,
    // which it passes over.
    int suffix;
    int flags;
};

// Packs one 18-byte entry: 15 name bytes, the suffix, then the flags high byte first, so UNIQUE
// becomes 04 00. Cutting and padding the name keeps the entries that follow on their 18-byte step.
QByteArray entry_bytes(const Entry& e) {
    QByteArray out = e.name.left(15);
    while (out.size() < 15) out.append(' ');
    out.append(static_cast<char>(e.suffix));
    out.append(static_cast<char>(e.flags >> 8));
    out.append(static_cast<char>(e.flags & 0xFF));
    return out;
}

// A node-status response: header, `question` entries, the answer name, the 10
// fixed bytes, NUM_NAMES and the entries.
QByteArray reply(const std::vector<Entry>& entries, int num_names = -1, int ancount = 1, int qdcount = 0,
                 QByteArray answer_name = bytes({0x20}) + QByteArray(32, 'A') + bytes({0})) {
    // Each count fills only the low byte of its two-byte field, so qdcount and ancount must stay
    // below 256.
    QByteArray d = bytes({0, 0, 0x84, 0, 0, qdcount, 0, ancount, 0, 0, 0, 0});
    for (int i = 0; i < qdcount; ++i) d += bytes({0x20}) + QByteArray(32, 'A') + bytes({0, 0, 0x21, 0, 1});
    d += answer_name;
    // Type 0x21, class 1, a zero TTL and a data length of 0x41. The length stays 65 however many
    // entries follow, so the expected names must not depend on it.
    d += bytes({0, 0x21, 0, 1, 0, 0, 0, 0, 0, 0x41});
    // A negative num_names writes the true count. A larger one, such as 3 with two entries,
    // announces an entry the data does not hold.
    d.append(static_cast<char>(num_names < 0 ? static_cast<int>(entries.size()) : num_names));
    for (const auto& e : entries) d += entry_bytes(e);
    return d;
}

constexpr int GROUP = 0x8000;
constexpr int UNIQUE = 0x0400;

}  // namespace

// The size adds up as a 12-byte header, the length byte 0x20, 32 encoded name bytes, a closing
// zero and 4 bytes of type and class.
TEST(NetbiosWire, RequestIsTheFiftyGoldenBytes) {
    QByteArray expected = bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x20, 0x43, 0x4B});
    expected += QByteArray(30, 0x41);
    expected += bytes({0, 0, 0x21, 0, 1});
    ASSERT_EQ(expected.size(), 50);
    EXPECT_EQ(_netbios_query_packet(), expected);
}

// Each byte becomes two letters, one per half, counted from 'A': '*' is 0x2A, so 2 gives C and 10
// gives K. Short names are filled with zero bytes, hence the run of 'A'; a space would give CA.
TEST(NetbiosWire, FirstLevelEncoding) {
    struct Case {
        QString name;
        QByteArray encoded;
    } cases[] = {
        {QStringLiteral("*"), QByteArray("CK") + QByteArray(30, 'A')},
        {QStringLiteral("A"), QByteArray("EB") + QByteArray(30, 'A')},
        // Only the first 16 characters count.
        {QStringLiteral("ABCDEFGHIJKLMNOPQRS"), QByteArray("EBECEDEEEFEGEHEIEJEKELEMENEOEPFA")},
        // Outside ASCII: a question mark, DP.
        {QStringLiteral("\u00e9"), QByteArray("DP") + QByteArray(30, 'A')},
        // A character outside the BMP is one character: one question mark.
        {QString::fromUtf8("\xF0\x9F\x98\x80"), QByteArray("DP") + QByteArray(30, 'A')},
    };
    for (const auto& c : cases) EXPECT_EQ(_encode_netbios_name(c.name), c.encoded) << c.name.toStdString();
}

// The result is an offset that may lie beyond the data, as 6 does for two bytes, so a caller has
// to check it before reading there.
TEST(NetbiosWire, SkipNameStopsAtEndPointerAndStepBound) {
    EXPECT_EQ(_skip_dns_name(bytes({3, 'a', 'b', 'c', 0, 9}), 0), 5);
    EXPECT_EQ(_skip_dns_name(bytes({1, 'a', 0xC0, 0x0C, 7}), 0), 4);  // pointer not followed
    EXPECT_EQ(_skip_dns_name(bytes({1, 2}), 5), 5);                    // past the end: unchanged
    EXPECT_EQ(_skip_dns_name(bytes({5, 'a'}), 0), 6);                  // label longer than the data
    QByteArray endless;
    for (int i = 0; i < 200; ++i) endless += bytes({1, 'x'});
    EXPECT_EQ(_skip_dns_name(endless, 0), 256);  // 128 items of two bytes
}

TEST(NetbiosWire, ParsesReplies) {
    // An empty name means that no usable entry was found. An empty reply is 57 bytes long (12 + 34
    // + 10 + 1), so the last two cases cut it at 51 and 56. The literal before CAM is split
    // because \x1f would otherwise take the C and A as further hex digits.
    struct Case {
        const char* what;
        QByteArray data;
        QString name;
    } cases[] = {
        {"eleven bytes", QByteArray(11, '\0'), ""},
        {"no answer", reply({{"OFFICE-PC", 0, UNIQUE}}, -1, 0), ""},
        {"padded workstation name", reply({{"OFFICE-PC", 0, UNIQUE}}), "OFFICE-PC"},
        {"workgroup first", reply({{"WORKGROUP", 0, GROUP}, {"OFFICE-PC", 0, UNIQUE}}), "OFFICE-PC"},
        {"file-server entry passed over", reply({{"SERVER", 0x20, UNIQUE}, {"DESK", 0, UNIQUE}}), "DESK"},
        {"blank entries passed over",
         reply({{QByteArray(15, ' '), 0, UNIQUE}, {QByteArray(15, '\0'), 0, UNIQUE}, {"NAS", 0, UNIQUE}}), "NAS"},
        {"inner spaces and case kept", reply({{"My Pc", 0, UNIQUE}}), "My Pc"},
        {"white space and separators stripped", reply({{"\t\x1f" "CAM\x1c", 0, UNIQUE}}), "CAM"},
        {"high byte becomes U+FFFD", reply({{"PC\x80X", 0, UNIQUE}}), QStringLiteral("PC\uFFFDX")},
        {"cut entry ends the table", reply({{"WG", 0, GROUP}, {"PC", 0x20, UNIQUE}}, 3), ""},
        {"cut entry before a match", reply({{"WG", 0, GROUP}}, 2) + QByteArray("PC", 2), ""},
        {"no unique workstation", reply({{"WG", 0, GROUP}, {"PC", 0x03, UNIQUE}}), ""},
        {"question entry skipped", reply({{"HOST", 0, UNIQUE}}, -1, 1, 1), "HOST"},
        {"compressed answer name", reply({{"PTRHOST", 0, UNIQUE}}, -1, 1, 0, bytes({0xC0, 0x0C})), "PTRHOST"},
        {"ends inside fixed fields", reply({}).left(12 + 34 + 5), ""},
        {"ends before NUM_NAMES", reply({}).left(12 + 34 + 10), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(_parse_netbios_response(c.data), c.name) << c.what;
}

namespace {
// A UDP responder on a loopback address, port 137; skipped when it cannot bind.
struct LoopbackResponder {
    // Stays -1 unless the bind succeeds, in which case the thread runs too.
    int fd = -1;
    std::thread thread;
    explicit LoopbackResponder(const char* ip, QByteArray answer) {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(137);
        inet_pton(AF_INET, ip, &a.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        timeval wait{5, 0};  // never outlive the test when no query arrives
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // The thread reads fd through this, so the object must stay in place while it runs. The
        // answer is captured by value and goes out only for a 50-byte datagram, the size of the
        // golden request.
        thread = std::thread([this, answer] {
            char buf[512];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n == 50) ::sendto(fd, answer.constData(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        });
    }
    // Joining comes first, because the thread may still be using the socket that is closed next.
    ~LoopbackResponder() {
        if (thread.joinable()) thread.join();
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

// The group entry comes first, so the parser has to step over it to reach LOOPBOX.
TEST(NetbiosQuery, AnswersFromAResponderOnLoopback) {
    LoopbackResponder responder("127.37.0.1", reply({{"WG", 0, GROUP}, {"LOOPBOX", 0, UNIQUE}}));
    if (responder.fd < 0) GTEST_SKIP() << "cannot bind UDP port 137 here";
    const QString name = run_task<QString>([]() { return _netbios_query(QStringLiteral("127.37.0.1"), 2.0); });
    EXPECT_EQ(name, QStringLiteral("LOOPBOX"));
}

// The 4-second limit lies below the 5-second timeout, so a query that merely waited for its
// timeout would fail here.
TEST(NetbiosQuery, UnreachablePortEndsAtOnce) {
    // Nothing listens on 127.37.0.2:137; the connected socket hears the ICMP error.
    const auto start = std::chrono::steady_clock::now();
    const QString name = run_task<QString>([]() { return _netbios_query(QStringLiteral("127.37.0.2"), 5.0); });
    EXPECT_EQ(name, QString());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// The texts are an IPv6 address, three octets, an octet with a leading zero, nothing and a host
// name. Qt compares null and empty strings as equal, so either one passes.
TEST(NetbiosQuery, NonIpv4TextSendsNothing) {
    for (const char* ip : {"fe80::1", "192.168.1", "192.168.01.5", "", "host.lan"})
        EXPECT_EQ(run_task<QString>([ip]() { return _netbios_query(QString::fromLatin1(ip), 0.2); }), QString()) << ip;
}
