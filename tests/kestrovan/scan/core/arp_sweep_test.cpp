/*
 * Tests the ARP sweep without a network: the frames it builds and accepts, and how it runs its
 * passes. Helper functions forge replies, and a scripted link queues them as requests are sent,
 * then delivers them when the sweep receives. Each pass sends to the addresses still silent and
 * then receives once, and the link records both for the tests to check.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "kestrovan/scan/core/arp_sweep.h"

using namespace kestrovan::scan;
using namespace kestrovan::scan::arp_sweep;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t ip4(int a, int b, int c, int d) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

const Source SRC{"eth0", {0x02, 0x00, 0x00, 0x00, 0x00, 0xfe}, ip4(10, 1, 2, 254)};

// Builds a request as the peer would send it, then patches it into a reply. After the 14-byte
// Ethernet header, the operation sits at offset 6 and the target MAC at offset 18. Passing op 1
// keeps it a request, for the rejection test.
Frame reply_frame(std::uint32_t sender, Mac mac, std::uint32_t target_ip = SRC.ip, std::uint16_t op = 2) {
    Frame f = build_request(Source{"x", mac, sender}, target_ip);
    std::copy(SRC.mac.begin(), SRC.mac.end(), f.begin());  // unicast to us
    f[14 + 6] = static_cast<std::uint8_t>(op >> 8);
    f[14 + 7] = static_cast<std::uint8_t>(op);
    std::copy(SRC.mac.begin(), SRC.mac.end(), f.begin() + 14 + 18);
    return f;
}

std::uint32_t target_of(const Frame& f) {
    // The target address lies 24 bytes into the ARP part, and 14 + 24 = 38.
    return (std::uint32_t(f[38]) << 24) | (std::uint32_t(f[39]) << 16) | (std::uint32_t(f[40]) << 8) | f[41];
}

// A link whose peers answer from a script: per target, the replies it sends on
// each request it sees (an empty list: that request is lost).
class ScriptedLink final : public Link {
public:
    std::map<std::uint32_t, std::vector<std::vector<Frame>>> script;
    std::vector<Frame> extra_first;  // queued before any request (stray traffic)
    // Starts with one empty list, and each receive opens another, so two passes leave three lists
    // with the last one empty.
    std::vector<std::vector<std::uint32_t>> sent_per_pass{{}};
    int receives = 0;
    std::deque<Frame> queue;
    std::map<std::uint32_t, std::size_t> asked;

    void send(const Frame& frame) override {
        // Queued on the first send, ahead of any scripted answer, so the sweep meets the stray
        // frames first.
        if (!extra_first.empty()) {
            for (auto& f : extra_first) queue.push_back(f);
            extra_first.clear();
        }
        std::uint32_t t = target_of(frame);
        // Recorded before the script is consulted, so addresses that never answer also show up in
        // the pass.
        sent_per_pass.back().push_back(t);
        auto it = script.find(t);
        if (it == script.end()) return;
        // Counts requests per target and picks the matching reply list. A target scripted as {{},
        // {reply}} is silent at n = 0 and answers at n = 1; beyond the list it stays silent.
        std::size_t n = asked[t]++;
        if (n < it->second.size())
            for (auto& f : it->second[n]) queue.push_back(f);
    }
    // Ignores the deadline and returns as soon as the queue is empty, so a three-second pass costs
    // no real time. When the callback returns false, the delivery stops and the remaining frames
    // stay queued for the next receive.
    void receive(std::chrono::steady_clock::time_point,
                 const std::function<bool(const std::uint8_t*, std::size_t)>& on_frame) override {
        ++receives;
        while (!queue.empty()) {
            // Copied out before the callback, so the bytes stay valid after the queue entry is
            // gone.
            Frame f = queue.front();
            queue.pop_front();
            if (!on_frame(f.data(), f.size())) break;
        }
        sent_per_pass.emplace_back();
    }
};

}  // namespace

TEST(ArpSweepFrames, RequestIsBroadcastArpFromOurAddress) {
    Frame f = build_request(SRC, ip4(10, 1, 2, 7));
    // The 14-byte header and 28-byte ARP body make 42 bytes; the rest pads the frame to Ethernet's
    // minimum of 60 without the checksum.
    ASSERT_EQ(f.size(), 60u);
    Frame head(f.begin(), f.begin() + 42);
    Frame want{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0, 0, 0, 0, 0xfe, 0x08, 0x06,  // Ethernet
               0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01,                                // ARP request
               0x02, 0, 0, 0, 0, 0xfe, 10, 1, 2, 254,                                   // sender
               0, 0, 0, 0, 0, 0, 10, 1, 2, 7};                                         // target
    EXPECT_EQ(head, want);
}

TEST(ArpSweepFrames, OnlyRepliesToUsAreAccepted) {
    Mac m{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    Frame ok = reply_frame(ip4(10, 1, 2, 7), m);
    auto r = parse_reply(ok.data(), ok.size(), SRC);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sender_ip, ip4(10, 1, 2, 7));
    EXPECT_EQ(mac_text(r->sender_mac), QStringLiteral("00:1A:2B:3C:4D:5E"));

    // Each bad frame differs from the accepted one in a single respect: the operation, the target
    // address, or a length of 41, one byte short of a whole ARP packet.
    Frame request = reply_frame(ip4(10, 1, 2, 7), m, SRC.ip, 1);
    Frame to_other = reply_frame(ip4(10, 1, 2, 7), m, ip4(10, 1, 2, 99));
    Frame truncated(ok.begin(), ok.begin() + 41);
    for (const Frame* f : {&request, &to_other, &truncated}) EXPECT_FALSE(parse_reply(f->data(), f->size(), SRC));
}

TEST(ArpSweep, RetryPassAsksOnlySilentAddressesAndFirstReplyWins) {
    ScriptedLink link;
    Mac a{2, 0, 0, 0, 0, 0xa1}, a2{2, 0, 0, 0, 0, 0xa2}, b{2, 0, 0, 0, 0, 0xb1}, c{2, 0, 0, 0, 0, 0xc1};
    std::uint32_t A = ip4(10, 1, 2, 1), B = ip4(10, 1, 2, 2), C = ip4(10, 1, 2, 3), D = ip4(10, 1, 2, 4);
    link.script[A] = {{reply_frame(A, a), reply_frame(A, a2)}};  // a second, different reply is ignored
    link.script[B] = {{}, {reply_frame(B, b)}};                  // first reply lost, answers the retry
    link.script[C] = {{reply_frame(C, c)}};
    // A stray reply from an address never asked.
    link.extra_first = {reply_frame(ip4(10, 9, 9, 9), c)};
    // One retry allows two passes. Results come in order of arrival, so C precedes B, whose reply
    // comes in the second pass. D stays silent and the stray sender was not asked, so neither is
    // listed.
    auto got = run(link, SRC, {A, B, C, D}, 3000ms, 1);

    std::vector<std::pair<QString, QString>> want{
        {"10.1.2.1", "02:00:00:00:00:A1"}, {"10.1.2.3", "02:00:00:00:00:C1"}, {"10.1.2.2", "02:00:00:00:00:B1"}};
    EXPECT_EQ(got, want);
    ASSERT_GE(link.sent_per_pass.size(), 2u);
    EXPECT_EQ(link.sent_per_pass[0], (std::vector<std::uint32_t>{A, B, C, D}));
    EXPECT_EQ(link.sent_per_pass[1], (std::vector<std::uint32_t>{B, D}));
    EXPECT_EQ(link.receives, 2);  // one wait per pass, no third pass
}

TEST(ArpSweep, StopsOnceEveryAddressAnswered) {
    ScriptedLink link;
    std::uint32_t A = ip4(10, 1, 2, 1), B = ip4(10, 1, 2, 2);
    link.script[A] = {{reply_frame(A, {2, 0, 0, 0, 0, 1})}};
    link.script[B] = {{reply_frame(B, {2, 0, 0, 0, 0, 2})}};
    auto got = run(link, SRC, {A, B}, 3000ms, 1);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(link.receives, 1);  // no retry pass
}

TEST(ArpSweep, SilentSubnetGivesNoAnswers) {
    ScriptedLink link;
    auto got = run(link, SRC, {ip4(10, 1, 2, 1), ip4(10, 1, 2, 2)}, 3000ms, 1);
    EXPECT_TRUE(got.empty());
    // The first pass and its one retry each wait once, and then the sweep gives up.
    EXPECT_EQ(link.receives, 2);
}
