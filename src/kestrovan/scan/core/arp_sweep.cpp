/*
 * Builds and decodes Ethernet ARP frames and drives the send, wait and retry loop over an abstract
 * link. run() holds one answered flag per distinct address; requests go out through the link, and
 * each captured frame must pass parse_reply before it can set a flag. Multi-byte fields are
 * converted byte by byte at the frame's edge, so addresses are host-order integers everywhere
 * else. There is no locking: the frame callback changes run()'s locals by reference and relies on
 * being called from within receive().
 */
#include "kestrovan/scan/core/arp_sweep.h"

#include <algorithm>
#include <unordered_map>

namespace kestrovan::scan::arp_sweep {

namespace {

constexpr std::size_t ETH_HEADER = 14;
constexpr std::size_t ARP_BODY = 28;
// Header and body make 14 + 28 = 42 bytes, so a request ends in 18 zero bytes of padding.
constexpr std::size_t MIN_FRAME = 60;

void put16(Frame& f, std::size_t at, std::uint16_t v) {
    f[at] = static_cast<std::uint8_t>(v >> 8);
    f[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(Frame& f, std::size_t at, std::uint32_t v) {
    // The shifts run 24, 16, 8, 0, so 0xC0A80105 is stored as C0 A8 01 05.
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t get32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

Frame build_request(const Source& src, std::uint32_t target) {
    Frame f(MIN_FRAME, 0);
    std::fill(f.begin(), f.begin() + 6, 0xff);                 // Ethernet destination: broadcast
    std::copy(src.mac.begin(), src.mac.end(), f.begin() + 6);  // Ethernet source
    put16(f, 12, 0x0806);                                      // EtherType ARP
    std::size_t a = ETH_HEADER;
    put16(f, a + 0, 1);       // hardware type Ethernet
    put16(f, a + 2, 0x0800);  // protocol type IPv4
    f[a + 4] = 6;
    f[a + 5] = 4;
    put16(f, a + 6, 1);  // request
    std::copy(src.mac.begin(), src.mac.end(), f.begin() + a + 8);
    put32(f, a + 14, src.ip);
    // target hardware address stays zero
    put32(f, a + 24, target);
    return f;
}

std::optional<Reply> parse_reply(const std::uint8_t* data, std::size_t len, const Source& src) {
    // The furthest field read below ends at byte 14 + 27 = 41, so 42 bytes cover every access and
    // a reply without padding is still accepted.
    if (!data || len < ETH_HEADER + ARP_BODY) return std::nullopt;
    if (get16(data + 12) != 0x0806) return std::nullopt;
    const std::uint8_t* a = data + ETH_HEADER;
    if (get16(a) != 1 || get16(a + 2) != 0x0800 || a[4] != 6 || a[5] != 4) return std::nullopt;
    if (get16(a + 6) != 2) return std::nullopt;
    if (get32(a + 24) != src.ip) return std::nullopt;  // not an answer to us
    Reply r;
    std::copy(a + 8, a + 14, r.sender_mac.begin());
    r.sender_ip = get32(a + 14);
    return r;
}

QString mac_text(const Mac& mac) {
    static const char* HEX = "0123456789ABCDEF";
    QString out;
    out.reserve(17);
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i) out += QLatin1Char(':');
        out += QLatin1Char(HEX[mac[i] >> 4]);
        out += QLatin1Char(HEX[mac[i] & 0xf]);
    }
    return out;
}

std::vector<std::pair<QString, QString>> run(Link& link, const Source& src, const std::vector<std::uint32_t>& targets,
                                             std::chrono::milliseconds wait, int retries) {
    std::unordered_map<std::uint32_t, bool> answered;  // asked-for address -> has answered
    // emplace ignores a repeated address, so the count of silent targets below covers distinct
    // addresses and can reach zero even when the list holds duplicates.
    for (auto t : targets) answered.emplace(t, false);
    std::size_t silent = answered.size();
    std::vector<std::pair<QString, QString>> out;

    auto on_frame = [&](const std::uint8_t* data, std::size_t len) {
        auto reply = parse_reply(data, len, src);
        if (!reply) return true;
        auto it = answered.find(reply->sender_ip);
        if (it == answered.end() || it->second) return true;  // not asked for, or already answered
        it->second = true;
        --silent;
        std::uint32_t ip = reply->sender_ip;
        out.emplace_back(QStringLiteral("%1.%2.%3.%4")
                             .arg(ip >> 24)
                             .arg((ip >> 16) & 0xff)
                             .arg((ip >> 8) & 0xff)
                             .arg(ip & 0xff),
                         mac_text(reply->sender_mac));
        // Returning false ends the wait early; ignored frames return true so that they do not.
        return silent > 0;
    };

    // With retries = 1 this makes passes 0 and 1. A negative count is treated as 0, and an empty
    // target list sends nothing.
    for (int pass = 0; pass <= std::max(0, retries) && silent > 0; ++pass) {
        for (auto t : targets) {
            auto it = answered.find(t);
            if (it != answered.end() && !it->second) link.send(build_request(src, t));
        }
        // The deadline is taken after the last send, so a long target list does not eat into the
        // reply time.
        link.receive(std::chrono::steady_clock::now() + wait, on_frame);
    }
    return out;
}

}  // namespace kestrovan::scan::arp_sweep
