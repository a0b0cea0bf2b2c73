/*
 * Asks one IPv4 host directly for its NetBIOS name table and picks a name from the reply. A fixed
 * request is built once per query and sent over a connected UDP socket, with sending and receiving
 * under a single time limit. The parser then steps over the reply's header and names to reach the
 * table. A single datagram is read, so a reply that cannot be used gives a blank name rather than
 * a further wait.
 */
#include "kestrovan/scan/enrichment/netbios.h"

#include <array>
#include <system_error>

#include <asio/buffer.hpp>
#include <asio/ip/udp.hpp>

#include "kestrovan/scan/descriptors_async.h"
#include "kestrovan/scan/enrichment/address.h"
#include "kestrovan/scan/enrichment/deadline.h"

// GCC 12 at -O2 misreads asio's coroutine frame allocator (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kestrovan::scan {

namespace {

constexpr int NETBIOS_PORT = 137;

constexpr int kMaxNameSteps = 128;
constexpr std::size_t kMaxDatagram = 4096;

int u8(const QByteArray& d, qsizetype i) { return static_cast<unsigned char>(d[i]); }
int u16(const QByteArray& d, qsizetype i) { return (u8(d, i) << 8) | u8(d, i + 1); }

// Zero is not in this set; clean_entry_name removes trailing zeros in a step of its own.
bool is_strip_space(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r') || (c >= 0x1C && c <= 0x1F);
}

// Reads 15 bytes from `at`, which the caller must have checked to be there. Padding of spaces and
// zeros goes from the end first, then white space from both ends: "NAS" with 12 spaces gives
// "NAS". Bytes from 0x80 up become U+FFFD, one for one.
QString clean_entry_name(const QByteArray& data, qsizetype at) {
    QString name;
    name.reserve(15);
    for (qsizetype i = 0; i < 15; ++i) {
        const int b = u8(data, at + i);
        name.append(b >= 0x80 ? QChar(0xFFFD) : QChar(static_cast<char16_t>(b)));
    }
    qsizetype end = name.size();
    while (end > 0 && (name[end - 1] == u' ' || name[end - 1] == u'\0')) --end;
    qsizetype begin = 0;
    while (begin < end && is_strip_space(name[begin].unicode())) ++begin;
    while (end > begin && is_strip_space(name[end - 1].unicode())) --end;
    return name.mid(begin, end - begin);
}

// Send and receive form one task, so the caller's limit covers both. All arguments are references
// and must live until it ends.
Task<std::size_t> exchange(asio::ip::udp::socket& sock, const QByteArray& request, std::array<char, kMaxDatagram>& buf,
                           asio::ip::udp::endpoint& sender) {
    co_await sock.async_send(asio::buffer(request.constData(), static_cast<std::size_t>(request.size())),
                             asio::use_awaitable);
    co_return co_await sock.async_receive_from(asio::buffer(buf), sender, asio::use_awaitable);
}

}  // namespace

// Pads or cuts to 16 bytes, then writes each half-byte as a letter from "A" to "P". "*" is 0x2A
// and becomes "CK", and the 15 zero bytes become "AA" each, so the result is always 32 characters.
QByteArray _encode_netbios_name(const QString& name) {
    QByteArray raw;
    raw.reserve(16);
    // Per code point: a character outside the BMP is one question mark.
    for (char32_t c : name.toUcs4()) {
        if (raw.size() == 16) break;
        raw.append(c < 0x80 ? static_cast<char>(c) : '?');
    }
    while (raw.size() < 16) raw.append('\0');
    QByteArray out;
    out.reserve(32);
    for (char ch : raw) {
        const auto b = static_cast<unsigned char>(ch);
        out.append(static_cast<char>(0x41 + (b >> 4)));
        out.append(static_cast<char>(0x41 + (b & 0x0F)));
    }
    return out;
}

QByteArray _netbios_query_packet() {
    QByteArray p;
    p.reserve(50);
    const char header[12] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    p.append(header, 12);
    // 0x20 is the length of the one label that follows, 32 bytes. With the header, the closing
    // zero and the 4 bytes of type and class the packet is 50 bytes.
    p.append('\x20');
    p.append(_encode_netbios_name(QStringLiteral("*")));
    p.append('\0');
    // Type 0x21 is the node status request and class 1 is IN. The length is given because the text
    // contains zero bytes.
    p.append("\x00\x21\x00\x01", 4);
    return p;
}

// Finds only where a name ends. A pointer closes the name and takes two bytes, so it need not be
// followed. The result may lie past the end of the data, so callers compare it with the size.
qsizetype _skip_dns_name(const QByteArray& data, qsizetype offset) {
    int steps = 0;
    while (steps < kMaxNameSteps && offset >= 0 && offset < data.size()) {
        ++steps;
        const int len = u8(data, offset);
        if (len == 0) return offset + 1;
        if ((len & 0xC0) == 0xC0) return offset + 2;
        offset += 1 + len;
    }
    return offset;
}

QString _parse_netbios_response(const QByteArray& data) {
    const qsizetype n = data.size();
    if (n < 12) return {};
    const int qdcount = u16(data, 4);
    const int ancount = u16(data, 6);
    if (ancount == 0) return {};
    qsizetype off = 12;
    for (int i = 0; i < qdcount; ++i) {
        // Skips the question's name plus 4 bytes of type and class.
        off = _skip_dns_name(data, off) + 4;
        if (off > n) return {};
    }
    // Only the first answer is read; the ten bytes after its name are type, class, time to live
    // and data length.
    off = _skip_dns_name(data, off);
    if (off + 10 > n) return {};
    off += 10;
    // The ten bytes may end exactly at the end of the data, so the count byte needs its own check.
    if (off >= n) return {};
    const int num_names = u8(data, off);
    off += 1;
    for (int i = 0; i < num_names; ++i) {
        if (off + 18 > n) return {};  // a cut entry ends the table
        // An entry is 18 bytes: 15 of name, one of suffix and two of flags.
        const int suffix = u8(data, off + 15);
        const int flags = u16(data, off + 16);
        const qsizetype entry = off;
        off += 18;
        // The top flag bit marks a group name, such as a workgroup, so only a unique name with
        // suffix 0 is taken. One that is blank after cleaning is passed over and the search goes
        // on.
        if (suffix == 0x00 && (flags & 0x8000) == 0) {
            QString name = clean_entry_name(data, entry);
            if (!name.isEmpty()) return name;
        }
    }
    return {};
}

Task<QString> _netbios_query(QString ip, double timeout) {
    const auto octets = parse_ipv4_text(ip);
    if (!octets) co_return QString();
    const asio::ip::address_v4 target(*octets);
    // Connected, so an ICMP port-unreachable reaches us as ECONNREFUSED and
    // datagrams from other senders are not delivered.
    asio::ip::udp::socket sock(co_await asio::this_coro::executor);
    std::error_code ec = co_await open_waiting_for_descriptor([&sock] {
        std::error_code e;
        sock.open(asio::ip::udp::v4(), e);
        return e;
    });
    if (ec) throw std::system_error(ec, "netbios socket");
    sock.connect(asio::ip::udp::endpoint(target, NETBIOS_PORT), ec);
    if (ec) co_return QString();

    // A zero or negative time-out is raised to one millisecond.
    const auto limit = std::max(seconds_to_duration(timeout),
                                std::chrono::steady_clock::duration(std::chrono::milliseconds(1)));
    std::array<char, kMaxDatagram> buf{};
    asio::ip::udp::endpoint sender;
    std::optional<std::size_t> got;
    std::exception_ptr failure;
    try {
        // The packet is a temporary that lives until this whole expression ends, so the reference
        // held by exchange stays valid during the await.
        got = co_await within(exchange(sock, _netbios_query_packet(), buf, sender), limit);
    } catch (const std::system_error&) {
        failure = std::current_exception();
    }
    if (failure) {
        if (co_await stop_requested()) std::rethrow_exception(failure);
        co_return QString();
    }
    // No value means the limit passed without a reply.
    if (!got) co_return QString();
    if (sender.address() != asio::ip::address(target)) co_return QString();
    co_return _parse_netbios_response(QByteArray(buf.data(), static_cast<qsizetype>(*got)));
}

}  // namespace kestrovan::scan
