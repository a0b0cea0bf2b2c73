/*
 * Measures ICMP round trips over a raw socket that concurrent echoes of one loop share. Each echo
 * registers under a free sequence number, sends, then sleeps on its own timer. A single reader
 * coroutine parses incoming datagrams, stores the result in the matching entry and cancels that
 * timer to wake the echo early. Registration has to come before the reader starts, because the
 * reader runs only while entries are pending. This shared state has no lock, so it must stay on
 * one thread.
 */
#include "kestrovan/scan/core/icmp_echo.h"

#include <array>
#include <random>

#include <asio/buffer.hpp>

#include "kestrovan/scan/core/fallback_tiers.h"
#include "kestrovan/scan/subnet.h"

namespace kestrovan::scan {

namespace icmp {

namespace {
constexpr std::size_t ECHO_HEADER = 8;
constexpr std::size_t PAYLOAD = 16;
}  // namespace

// Adds big-endian 16-bit words, folds the carries back in and complements: 0xffff and 0x0002 sum
// to 0x10001, fold to 0x0002 and give 0xfffd. Over a message that already contains its checksum
// the result is 0, which is what parse_echo_reply tests.
std::uint16_t checksum(const std::uint8_t* data, std::size_t len) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < len; i += 2) sum += (std::uint32_t(data[i]) << 8) | data[i + 1];
    if (len & 1) sum += std::uint32_t(data[len - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> build_echo_request(std::uint16_t id, std::uint16_t seq) {
    std::vector<std::uint8_t> p(ECHO_HEADER + PAYLOAD, 0);
    p[0] = 8;  // echo request
    p[1] = 0;
    p[4] = static_cast<std::uint8_t>(id >> 8);
    p[5] = static_cast<std::uint8_t>(id);
    p[6] = static_cast<std::uint8_t>(seq >> 8);
    p[7] = static_cast<std::uint8_t>(seq);
    for (std::size_t i = 0; i < PAYLOAD; ++i) p[ECHO_HEADER + i] = static_cast<std::uint8_t>(0x20 + i);
    // Bytes 2 and 3 must still be zero here, since the sum covers them too.
    std::uint16_t c = checksum(p.data(), p.size());
    p[2] = static_cast<std::uint8_t>(c >> 8);
    p[3] = static_cast<std::uint8_t>(c);
    return p;
}

std::optional<ParsedReply> parse_echo_reply(const std::uint8_t* data, std::size_t len) {
    if (!data || len < 20) return std::nullopt;
    if ((data[0] >> 4) != 4) return std::nullopt;
    // The low nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 header bytes.
    std::size_t ihl = std::size_t(data[0] & 0x0f) * 4;
    if (ihl < 20 || len < ihl + ECHO_HEADER) return std::nullopt;
    if (data[9] != 1) return std::nullopt;  // not ICMP
    std::size_t total = (std::size_t(data[2]) << 8) | data[3];
    // Bytes past the datagram's stated length would spoil the checksum, so they are cut; a stated
    // length too short for an echo header is ignored.
    if (total >= ihl + ECHO_HEADER && total < len) len = total;
    const std::uint8_t* m = data + ihl;
    std::size_t mlen = len - ihl;
    if (m[0] != 0 || m[1] != 0) return std::nullopt;  // not an echo reply
    if (checksum(m, mlen) != 0) return std::nullopt;
    ParsedReply r;
    r.ttl = data[8];
    r.source = (std::uint32_t(data[12]) << 24) | (std::uint32_t(data[13]) << 16) | (std::uint32_t(data[14]) << 8) |
               data[15];
    r.id = static_cast<std::uint16_t>((m[4] << 8) | m[5]);
    r.seq = static_cast<std::uint16_t>((m[6] << 8) | m[7]);
    return r;
}

EchoSocket::EchoSocket(Executor ex, asio::ip::icmp::socket sock, std::uint16_t id)
    : _ex(std::move(ex)), _sock(std::move(sock)), _id(id) {}

// The thread keeps only a weak reference, so the socket closes once no echo or reader holds it,
// and the next call opens a fresh one with a new random identifier.
std::shared_ptr<EchoSocket> EchoSocket::for_loop(Executor ex) {
    thread_local std::weak_ptr<EchoSocket> current;
    if (auto s = current.lock(); s && s->_ex == ex) return s;
    asio::ip::icmp::socket sock(ex);
    std::error_code ec;
    sock.open(asio::ip::icmp::v4(), ec);
    if (ec) return nullptr;
    std::random_device rd;
    auto s = std::make_shared<EchoSocket>(ex, std::move(sock), static_cast<std::uint16_t>(rd()));
    current = s;
    return s;
}

Task<std::optional<std::pair<double, int>>> EchoSocket::echo(std::uint32_t dst,
                                                             std::chrono::steady_clock::duration timeout) {
    auto self = shared_from_this();
    // At most 0xffff of the 0x10000 sequence numbers are ever taken, so the search below finds a
    // free one, wrapping from 0xffff to 0.
    if (_pending.size() >= 0xffff) co_return std::nullopt;
    std::uint16_t seq = _next_seq;
    while (_pending.count(seq)) ++seq;
    _next_seq = static_cast<std::uint16_t>(seq + 1);

    asio::steady_timer timer(_ex, timeout);
    Pending p{dst, std::chrono::steady_clock::now(), &timer, std::nullopt};
    _pending[seq] = &p;
    // The map points at p in this coroutine's frame, so the entry must go on every exit, including
    // a failed send or the task's destruction while it waits.
    struct Unregister {
        EchoSocket* s;
        std::uint16_t seq;
        Pending* p;
        ~Unregister() {
            auto it = s->_pending.find(seq);
            if (it != s->_pending.end() && it->second == p) s->_pending.erase(it);
        }
    } unregister{this, seq, &p};

    auto packet = build_echo_request(_id, seq);
    std::error_code ec;
    p.sent = std::chrono::steady_clock::now();
    _sock.send_to(asio::buffer(packet), asio::ip::icmp::endpoint(asio::ip::address_v4(dst), 0), 0, ec);
    if (ec) co_return std::nullopt;
    if (!_reading) {
        _reading = true;
        asio::co_spawn(_ex, read_loop(self), asio::detached);
    }
    // Ends by expiry or by the reader's cancel; ec is ignored because p.reply alone tells the two
    // apart.
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    auto reply = p.reply;
    _pending.erase(seq);
    unregister.p = nullptr;
    // The last echo out stops the reader's pending receive.
    if (_pending.empty() && _reading) _sock.cancel(ec);
    co_return reply;
}

Task<void> EchoSocket::read_loop(std::shared_ptr<EchoSocket> self) {
    std::array<std::uint8_t, 2048> buf{};
    asio::ip::icmp::endpoint from;
    while (!self->_pending.empty()) {
        std::error_code ec;
        std::size_t n = co_await self->_sock.async_receive_from(asio::buffer(buf), from,
                                                                asio::redirect_error(asio::use_awaitable, ec));
        // The last echo cancelled the receive, but a new one may have registered since, so the
        // loop condition decides. _reading is still true, which kept that echo from starting a
        // second reader.
        if (ec == asio::error::operation_aborted) continue;
        if (ec) break;  // the waiting echoes run into their time-out
        auto r = parse_echo_reply(buf.data(), n);
        if (!r || r->id != self->_id) continue;
        auto it = self->_pending.find(r->seq);
        if (it == self->_pending.end()) continue;
        Pending* p = it->second;
        if (p->dst != r->source || p->reply) continue;  // another host's reply, or a duplicate
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p->sent).count();
        p->reply = std::make_pair(ms, r->ttl);
        p->timer->cancel();
    }
    self->_reading = false;
}

}  // namespace icmp

Task<std::optional<EchoReply>> _icmp_ping(QString ip, double timeout) {
    try {
        auto dst = parse_ipv4(ip);
        if (!dst) co_return std::nullopt;
        auto sock = icmp::EchoSocket::for_loop(co_await asio::this_coro::executor);
        if (!sock) co_return std::nullopt;
        auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(timeout > 0 ? timeout : 0.0));
        co_return co_await sock->echo(*dst, wait);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

}  // namespace kestrovan::scan
