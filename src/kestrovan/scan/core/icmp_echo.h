// ICMP echo over one raw socket per loop: every echo of a scan shares it, and
// replies are matched by identifier, sequence number and source address. Used on
// the scan loop's thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <asio/ip/icmp.hpp>

#include "kestrovan/scan/loop.h"

namespace kestrovan::scan::icmp {

// An echo request (type 8) with our identifier and sequence and a 16-byte payload.
std::vector<std::uint8_t> build_echo_request(std::uint16_t id, std::uint16_t seq);
// Internet checksum over `len` bytes.
std::uint16_t checksum(const std::uint8_t* data, std::size_t len);

struct ParsedReply {
    std::uint32_t source = 0;  // host order
    std::uint16_t id = 0;
    std::uint16_t seq = 0;
    int ttl = 0;
};
// An IPv4 datagram as a raw socket delivers it; absent unless it is an intact
// echo reply (type 0, code 0, valid checksum).
std::optional<ParsedReply> parse_echo_reply(const std::uint8_t* data, std::size_t len);

class EchoSocket final : public std::enable_shared_from_this<EchoSocket> {
public:
    // The live socket of the calling loop, opened on first use; null when a raw
    // socket cannot be opened (no CAP_NET_RAW).
    static std::shared_ptr<EchoSocket> for_loop(Executor ex);

    // One echo to `dst` (host order); absent on time-out or send failure.
    // Result: (round trip ms, reply TTL).
    Task<std::optional<std::pair<double, int>>> echo(std::uint32_t dst, std::chrono::steady_clock::duration timeout);

    EchoSocket(Executor ex, asio::ip::icmp::socket sock, std::uint16_t id);

private:
    struct Pending {
        std::uint32_t dst;
        std::chrono::steady_clock::time_point sent;
        asio::steady_timer* timer;
        std::optional<std::pair<double, int>> reply;
    };
    static Task<void> read_loop(std::shared_ptr<EchoSocket> self);

    Executor _ex;
    asio::ip::icmp::socket _sock;
    std::uint16_t _id;
    std::uint16_t _next_seq = 1;
    bool _reading = false;
    std::map<std::uint16_t, Pending*> _pending;  // by sequence number
};

}  // namespace kestrovan::scan::icmp
