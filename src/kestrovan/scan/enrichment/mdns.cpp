/*
 * Asks a multicast group for the name that belongs to an IPv4 address and waits for a fitting
 * answer. The wire functions work on byte arrays alone: one builds the question, the others decode
 * names and search a reply. The coroutine at the end owns the socket, the buffer and the deadline,
 * and hands each datagram to the parser together with the reverse name it asked for. Datagrams
 * that yield no name are passed over until the time is up.
 */
#include "kestrovan/scan/enrichment/mdns.h"

#include <array>
#include <chrono>
#include <system_error>

#include <QStringList>

#include <asio/buffer.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>

#include "kestrovan/scan/descriptors_async.h"
#include "kestrovan/scan/enrichment/address.h"
#include "kestrovan/scan/enrichment/deadline.h"
#include "kestrovan/scan/enrichment/outbound.h"

// GCC 12 at -O2 misreads asio's coroutine frame allocator (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kestrovan::scan {

namespace {

const QString MDNS_ADDR = QStringLiteral("224.0.0.251");
constexpr int MDNS_PORT = 5353;

// Bounds the walk through a name, so compression pointers that lead back to each other cannot loop
// forever.
constexpr int kMaxNameSteps = 128;
constexpr std::size_t kMaxDatagram = 4096;
constexpr int kTypePtr = 12;

// char may be signed, so the cast keeps a byte such as 0xC0 from turning negative. The caller
// checks that the index is in range.
int u8(const QByteArray& d, qsizetype i) { return static_cast<unsigned char>(d[i]); }
// Big-endian, as DNS sends its numbers: 0x00 0x0C reads as 12.
int u16(const QByteArray& d, qsizetype i) { return (u8(d, i) << 8) | u8(d, i + 1); }

QString without_trailing_dots(QString s) {
    while (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
}

// Holds references only, so the socket, the buffer and the sender must outlive the await.
Task<std::size_t> receive_one(asio::ip::udp::socket& sock, std::array<char, kMaxDatagram>& buf,
                              asio::ip::udp::endpoint& sender) {
    co_return co_await sock.async_receive_from(asio::buffer(buf), sender, asio::use_awaitable);
}

}  // namespace

std::optional<QString> _reverse_name(const QString& ip) {
    const auto o = parse_ipv4_text(ip);
    if (!o) return std::nullopt;
    return QStringLiteral("%1.%2.%3.%4.in-addr.arpa")
        .arg(QString::number((*o)[3]), QString::number((*o)[2]), QString::number((*o)[1]), QString::number((*o)[0]));
}

QByteArray _mdns_ptr_query(const QString& ip) {
    const auto name = _reverse_name(ip);
    if (!name) return {};
    QByteArray q;
    // The one set byte makes the question count 1; the other counts stay zero.
    const char header[12] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    q.append(header, 12);
    for (const QString& label : name->split(QLatin1Char('.'))) {
        const QByteArray bytes = label.toLatin1();
        // Each label is preceded by its length, so "20" goes out as 0x02 0x32 0x30. The longest
        // label here is "in-addr", well inside the 63 bytes DNS allows.
        q.append(static_cast<char>(bytes.size()));
        q.append(bytes);
    }
    q.append('\0');
    // The length is passed because the text starts with a zero byte, which would otherwise end it
    // at once.
    q.append("\x00\x0c\x80\x01", 4);  // PTR, IN with the unicast-response bit
    return q;
}

// Two positions are kept: offset follows the name through its pointers, while returned marks where
// the record goes on. With 0xC0 0x0C at offset 40, the labels are read from 12 and returned is 42.
std::pair<QString, qsizetype> _read_dns_name(const QByteArray& data, qsizetype offset) {
    QStringList labels;
    qsizetype returned = offset;
    bool jumped = false;
    const qsizetype n = data.size();
    for (int steps = 0; steps < kMaxNameSteps; ++steps) {
        if (offset < 0 || offset >= n) break;
        const int b = u8(data, offset);
        if (b == 0) {
            offset += 1;
            if (!jumped) returned = offset;
            break;
        }
        if ((b & 0xC0) == 0xC0) {
            if (offset + 1 >= n) break;
            // The low six bits and the next byte form the target, counted from the start of the
            // datagram.
            const qsizetype target = (static_cast<qsizetype>(b & 0x3F) << 8) | u8(data, offset + 1);
            // Only the first pointer sets this; later ones lie in another part of the datagram.
            if (!jumped) returned = offset + 2;
            jumped = true;
            offset = target;
            continue;
        }
        offset += 1;
        // A label that claims more than is left is cut to what is there; offset then passes the
        // end and the next turn stops.
        const qsizetype take = std::min<qsizetype>(b, n - offset);
        labels.append(QString::fromUtf8(data.constData() + offset, take));  // invalid bytes become U+FFFD
        offset += b;
    }
    return {labels.join(QLatin1Char('.')), returned};
}

QString _parse_mdns_ptr(const QByteArray& data, const QString& owner) {
    const qsizetype n = data.size();
    if (n < 12) return {};
    const int qdcount = u16(data, 4);
    const int ancount = u16(data, 6);
    // A datagram without answers, such as another host's query, ends here, and the caller goes on
    // listening.
    if (ancount == 0) return {};
    const QString wanted = without_trailing_dots(owner);
    qsizetype off = 12;
    for (int i = 0; i < qdcount; ++i) {
        // The 4 bytes after the name are the question's type and class.
        off = _read_dns_name(data, off).second + 4;
        if (off > n) return {};
    }
    for (int i = 0; i < ancount; ++i) {
        const auto [name, after] = _read_dns_name(data, off);
        off = after;
        // Ten fixed bytes follow the owner name: type, class, a 4-byte time to live and the data
        // length, which is why rdlength sits at off + 8.
        if (off + 10 > n) return {};
        const int type = u16(data, off);
        const int rdlength = u16(data, off + 8);
        off += 10;
        // The target is decoded against the whole datagram, not just the record's data, because it
        // may point back to labels sent earlier.
        if (type == kTypePtr && without_trailing_dots(name).compare(wanted, Qt::CaseInsensitive) == 0)
            return without_trailing_dots(_read_dns_name(data, off).first);
        // Steps over a record that does not fit. A length that leads past the end is caught by the
        // size check of the next turn.
        off += rdlength;
    }
    return {};
}

Task<QString> _reverse_mdns_query(QString ip, double timeout) {
    const auto octets = parse_ipv4_text(ip);
    if (!octets) co_return QString();
    // Needs no test, since _reverse_name relies on the same address parse that has just succeeded.
    const QString owner = *_reverse_name(ip);
    const QByteArray query = _mdns_ptr_query(ip);
    const asio::ip::address_v4 target(*octets);

    asio::ip::udp::socket sock(co_await asio::this_coro::executor);
    std::error_code ec = co_await open_waiting_for_descriptor([&sock] {
        std::error_code e;
        sock.open(asio::ip::udp::v4(), e);
        return e;
    });
    if (ec) throw std::system_error(ec, "mdns socket");
    sock.set_option(asio::socket_base::reuse_address(true), ec);
    if (ec) co_return QString();
    if (auto source = choose_source_address(target.to_uint(), local_ipv4_subnets())) {
        sock.set_option(asio::ip::multicast::outbound_interface(asio::ip::address_v4(*source)), ec);
        if (ec) co_return QString();
    }
    const asio::ip::udp::endpoint group(asio::ip::make_address_v4(MDNS_ADDR.toStdString()), MDNS_PORT);
    sock.send_to(asio::buffer(query.constData(), static_cast<std::size_t>(query.size())), group, 0, ec);
    if (ec) co_return QString();

    // One deadline covers all receives, so a stream of unrelated datagrams cannot stretch the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + seconds_to_duration(timeout);
    std::array<char, kMaxDatagram> buf{};
    asio::ip::udp::endpoint sender;
    for (;;) {
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::steady_clock::duration::zero()) co_return QString();
        std::optional<std::size_t> got;
        std::exception_ptr failure;
        // The error is kept and handled below because co_await is not allowed inside a catch
        // block, and telling a stop from a socket error needs one.
        try {
            got = co_await within(receive_one(sock, buf, sender), remaining);
        } catch (const std::system_error&) {
            failure = std::current_exception();
        }
        if (failure) {
            if (co_await stop_requested()) std::rethrow_exception(failure);
            co_return QString();
        }
        if (!got) co_return QString();
        // Only the bytes just received are passed on; the rest of buf may still hold an earlier,
        // longer datagram.
        QString name = _parse_mdns_ptr(QByteArray(buf.data(), static_cast<qsizetype>(*got)), owner);
        if (!name.isEmpty()) co_return name;
    }
}

}  // namespace kestrovan::scan
