/*
 * Checks the building and parsing of ICMP echo packets purely in memory, without a socket. A built
 * request is turned into the peer's reply by answer, wrapped in an IPv4 header by datagram and
 * then given to the parser. The damaged inputs are copies of that accepted datagram with one thing
 * changed, so each rejection has a single cause.
 */
#include <gtest/gtest.h>

#include "kestrovan/scan/core/icmp_echo.h"

using namespace kestrovan::scan::icmp;

namespace {

// An IPv4 datagram carrying `icmp` from `src` with `ttl`.
std::vector<std::uint8_t> datagram(std::vector<std::uint8_t> icmp, std::uint32_t src, int ttl) {
    std::vector<std::uint8_t> d(20 + icmp.size(), 0);
    // Version 4 with a header of 5 words, that is 20 bytes without options. The ICMP part
    // therefore starts at offset 20.
    d[0] = 0x45;
    std::size_t total = 20 + icmp.size();
    d[2] = static_cast<std::uint8_t>(total >> 8);
    d[3] = static_cast<std::uint8_t>(total);
    d[8] = static_cast<std::uint8_t>(ttl);
    d[9] = 1;
    // Network byte order: 0x0a010203 gives the bytes 10, 1, 2, 3.
    for (int i = 0; i < 4; ++i) d[12 + i] = static_cast<std::uint8_t>(src >> (24 - 8 * i));
    for (std::size_t i = 0; i < icmp.size(); ++i) d[20 + i] = icmp[i];
    return d;
}

// The peer's answer to `request`: type 0, same id, sequence and payload.
std::vector<std::uint8_t> answer(std::vector<std::uint8_t> request) {
    request[0] = 0;
    // The checksum covers its own field, so the old value must be zeroed before summing.
    request[2] = request[3] = 0;
    std::uint16_t c = checksum(request.data(), request.size());
    request[2] = static_cast<std::uint8_t>(c >> 8);
    request[3] = static_cast<std::uint8_t>(c);
    return request;
}

}  // namespace

TEST(IcmpEcho, RequestCarriesIdentifierSequenceAndValidChecksum) {
    auto p = build_echo_request(0xbeef, 0x0102);
    ASSERT_GE(p.size(), 8u);
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ((p[4] << 8) | p[5], 0xbeef);
    EXPECT_EQ((p[6] << 8) | p[7], 0x0102);
    EXPECT_EQ(checksum(p.data(), p.size()), 0);  // a valid checksum sums to zero
}

TEST(IcmpEcho, ParsesOnlyIntactEchoReplies) {
    auto reply = answer(build_echo_request(0x1234, 7));
    auto ok = datagram(reply, 0x0a010203, 63);
    auto r = parse_echo_reply(ok.data(), ok.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, 0x0a010203u);
    EXPECT_EQ(r->id, 0x1234);
    EXPECT_EQ(r->seq, 7);
    EXPECT_EQ(r->ttl, 63);

    auto request = datagram(build_echo_request(0x1234, 7), 0x0a010203, 64);  // our own request looped back
    auto corrupt = ok;
    // Offset 30 lies behind the 20 IP and 8 ICMP header bytes, so the fields stay plausible and
    // only the checksum reveals the change.
    corrupt[30] ^= 0x55;  // a payload byte
    auto not_icmp = ok;
    // Protocol 17 is UDP; the ICMP bytes behind it are still intact.
    not_icmp[9] = 17;
    // 24 bytes keep the IP header but cut the 8-byte ICMP header in half.
    auto short_one = std::vector<std::uint8_t>(ok.begin(), ok.begin() + 24);
    for (const auto* d : {&request, &corrupt, &not_icmp, &short_one})
        EXPECT_FALSE(parse_echo_reply(d->data(), d->size()));
}
