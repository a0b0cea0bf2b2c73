// The raw ARP sweep's frames and its send/wait/retry engine, apart from the
// capture device so that tests can drive it with a scripted link. Blocking; used
// on a worker thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

namespace kestrovan::scan::arp_sweep {

using Mac = std::array<std::uint8_t, 6>;
using Frame = std::vector<std::uint8_t>;

// The interface a sweep goes out on: its name, MAC and IPv4 address (host order).
struct Source {
    std::string ifname;
    Mac mac{};
    std::uint32_t ip = 0;
};

// A broadcast Ethernet ARP request (RFC 826) for `target`, padded to 60 bytes.
Frame build_request(const Source& src, std::uint32_t target);

struct Reply {
    std::uint32_t sender_ip = 0;
    Mac sender_mac{};
};
// An ARP reply addressed to `src` (Ethernet/IPv4, opcode 2, target protocol
// address = our address); absent for anything else.
std::optional<Reply> parse_reply(const std::uint8_t* data, std::size_t len, const Source& src);

QString mac_text(const Mac& mac);  // "AA:BB:CC:DD:EE:FF"

// The capture device as the engine sees it.
class Link {
public:
    virtual ~Link() = default;
    // Sends one frame; throws std::runtime_error on failure.
    virtual void send(const Frame& frame) = 0;
    // Hands received frames to `on_frame` in arrival order until `deadline` or
    // until `on_frame` returns false; throws std::runtime_error on failure.
    virtual void receive(std::chrono::steady_clock::time_point deadline,
                         const std::function<bool(const std::uint8_t*, std::size_t)>& on_frame) = 0;
};

// Sends a request to every target, waits `wait` after the last one, then
// `retries` more passes over the targets still silent. The first reply per
// target wins; replies from addresses not asked for are ignored. Answers come
// back in arrival order; the wait ends early once every target has answered.
std::vector<std::pair<QString, QString>> run(Link& link, const Source& src, const std::vector<std::uint32_t>& targets,
                                             std::chrono::milliseconds wait, int retries);

}  // namespace kestrovan::scan::arp_sweep
