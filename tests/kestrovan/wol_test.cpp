// The magic packet's accepted MAC forms and refusals, and one real send over
// loopback.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "kestrovan/errors.h"
#include "kestrovan/wol.h"

namespace kestrovan {
namespace {

// Builds the packet independently of the code under test: six 0xFF bytes, then the MAC sixteen
// times, 6 + 16 * 6 = 102 bytes.
QByteArray expected_packet() {
    const QByteArray mac = QByteArray::fromHex("AABBCCDDEEFF");
    QByteArray p(6, '\xff');
    for (int i = 0; i < 16; ++i) p += mac;
    return p;
}

TEST(MagicPacket, EveryAcceptedFormGivesTheSamePacket) {
    const QByteArray want = expected_packet();
    ASSERT_EQ(want.size(), 102);
    // Separators may be mixed, doubled or leading, and blanks around the address are dropped; only
    // the twelve hex digits count.
    for (const char* mac : {"AA:BB:CC:DD:EE:FF", "aa-bb-cc-dd-ee-ff", "AABB.CCDD.EEFF", "aabbccddeeff",
                            "AA:BBCC-DD.EEFF", "::AA::BB--CC..DDEEFF", "  AA:BB:CC:DD:EE:FF \n", "\taabbccddeeff\r\n"})
        EXPECT_EQ(magic_packet(QString::fromUtf8(mac)), want) << mac;
    // Skips the six leading 0xFF bytes to read the first copy of the address, here with digits in
    // mixed case.
    EXPECT_EQ(magic_packet(QStringLiteral("01:23:45:67:89:ab")).mid(6, 6), QByteArray::fromHex("0123456789AB"));
}

TEST(MagicPacket, RefusalsQuoteTheInputAsPassed) {
    struct Case {
        QString mac;
        const char* message;  // null: any ValueError
    };
    // The quoted input is escaped: an apostrophe and a backslash gain a backslash, a control
    // character becomes \\x01. Several later rows have exactly twelve characters once the
    // separators are gone, such as "AABBCC DDEEF" with its inner blank, so a length check alone
    // would let them through.
    const Case cases[] = {
        {QString(), "Not a MAC address: ''"},
        {QStringLiteral("AA:BB:CC:DD:EE:F"), "Not a MAC address: 'AA:BB:CC:DD:EE:F'"},
        {QStringLiteral("AA-BB-CC-DD-EE-FF-0"), "Not a MAC address: 'AA-BB-CC-DD-EE-FF-0'"},
        {QStringLiteral("it's\\\n\x01"), "Not a MAC address: 'it\\'s\\\\\\n\\x01'"},
        {QStringLiteral("AA:BB:CC:DD:EE:FG"), nullptr},
        {QStringLiteral("gabbccddeeff"), nullptr},
        {QStringLiteral("AA:BB:CC DD:EE:F"), nullptr},
        {QStringLiteral("AABBCC DDEEF"), nullptr},
        {QStringLiteral("\uFF21ABBCCDDEEFF"), nullptr},  // a fullwidth A
    };
    for (const Case& c : cases) {
        try {
            (void)magic_packet(c.mac);
            ADD_FAILURE() << "accepted " << c.mac.toStdString();
        } catch (const ValueError& e) {
            // Rows without a message check only the start of the text, which must still quote the
            // input.
            if (c.message) EXPECT_STREQ(e.what(), c.message);
            else EXPECT_TRUE(e.text().startsWith(QStringLiteral("Not a MAC address: '"))) << e.what();
        }
    }
}

TEST(SendMagicPacket, BadMacRaisesBeforeAnySocketExists) {
    // With the descriptor limit at the lowest free number no socket can be
    // made: a good MAC then fails on the socket, a bad one must fail first.
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // open() returns the lowest free descriptor, so once it is closed again this number is the
    // next one to be handed out.
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    // The limit is one above the highest number allowed: if 3 is the lowest free, a limit of 3
    // permits 0 to 2 and the next socket fails with EMFILE. Only the soft limit changes, so it can
    // be raised again.
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const WolOptions loopback{.broadcast = QStringLiteral("127.0.0.1")};
    bool socket_refused = false;
    try {
        send_magic_packet(QStringLiteral("AA:BB:CC:DD:EE:FF"), loopback);
    } catch (const std::system_error& e) {
        socket_refused = e.code().value() == EMFILE;
    }
    // The limit still holds here, so a socket attempted before the MAC is checked would surface as
    // a different exception and land in the last handler.
    for (const char* mac : {"", "AABBCCDDEEF", "AABBCCDDEEFF0", "AABBCCDDEEFg", "AABBCC DDEEF"}) {
        try {
            send_magic_packet(QString::fromUtf8(mac), loopback);
            ADD_FAILURE() << "sent for " << mac;
        } catch (const ValueError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << mac << ": " << e.what();
        }
    }
    // The limit applies to the whole process, so it is restored before the final check and before
    // later tests need descriptors.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(socket_refused) << "the limit did not stop a socket";
}

TEST(SendMagicPacket, ArrivesAsOneDatagramOnLoopback) {
    const int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(rx, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    // The address was bound with port 0, which lets the kernel pick a free port; this call reads
    // back which one.
    ASSERT_EQ(::getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    // The receiver is already bound, so the datagram waits in its queue. The port is converted
    // from network to host byte order for the options.
    send_magic_packet(QStringLiteral("AA:BB:CC:DD:EE:FF"),
                      WolOptions{.broadcast = QStringLiteral("127.0.0.1"), .port = ntohs(addr.sin_port)});

    pollfd pfd{rx, POLLIN, 0};
    // Waits five seconds at most, so a lost datagram fails the test instead of blocking it in
    // recv().
    ASSERT_EQ(::poll(&pfd, 1, 5000), 1);
    char buf[512];
    const ssize_t n = ::recv(rx, buf, sizeof buf, 0);
    EXPECT_EQ(QByteArray(buf, static_cast<int>(n)), expected_packet());
    // MSG_DONTWAIT makes recv() return -1 at once when the queue is empty.
    EXPECT_EQ(::recv(rx, buf, sizeof buf, MSG_DONTWAIT), -1) << "a second datagram arrived";
    ::close(rx);
}

TEST(SendMagicPacket, AddressThatIsNotIpv4TextRaisesSystemError) {
    // Host names, IPv6 and a trailing blank are refused too: the text is not resolved or trimmed.
    for (const char* bad : {"", "localhost", "::1", "127.0.0.1 "})
        EXPECT_THROW(send_magic_packet(QStringLiteral("AA:BB:CC:DD:EE:FF"), WolOptions{.broadcast = QString::fromUtf8(bad)}),
                     std::system_error)
            << bad;
}

}  // namespace
}  // namespace kestrovan
