/*
 * Builds the Wake-on-LAN packet for a MAC address and finds the broadcast address of the local
 * network that holds a device. wake_device joins the two and stops with an exception when either
 * the MAC or the local network is unusable.
 */
#include "kestrovan/wol.h"

#include "kestrovan/errors.h"
#include "kestrovan/scan/adapters.h"
#include "kestrovan/scan/subnet.h"

namespace kestrovan {

namespace {

constexpr int SYNC_LEN = 6;
constexpr int MAC_COPIES = 16;

// Takes ASCII digits only; digits of other scripts give -1, which magic_packet turns into an
// error.
int hex_value(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// "'…'" with \, ' and control characters backslash-escaped.
QString quote_input(const QString& text) {
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\'': out += QStringLiteral("\\'"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (u < 0x20 || (u >= 0x7f && u < 0xa0))
                out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('\'');
    return out;
}

[[noreturn]] void not_a_mac(const QString& input) {
    throw ValueError(QStringLiteral("Not a MAC address: ") + quote_input(input));
}

}  // namespace

QByteArray magic_packet(const QString& mac) {
    QString digits = mac;
    // Separators go wherever they stand, so 00:11:22:33:44:55 and 0011.2233.4455 give the same 12
    // digits. Spaces are dropped at the ends only; one inside makes the text fail.
    digits.remove(QLatin1Char(':')).remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    digits = digits.trimmed();
    if (digits.size() != 12) not_a_mac(mac);
    QByteArray bytes(6, '\0');
    for (int i = 0; i < 6; ++i) {
        const int hi = hex_value(digits[2 * i]);
        const int lo = hex_value(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) not_a_mac(mac);
        bytes[i] = static_cast<char>(hi * 16 + lo);
    }
    QByteArray packet(SYNC_LEN, '\xff');
    // 6 + 16 * 6 = 102 bytes, reserved once so the appends need not reallocate.
    packet.reserve(SYNC_LEN + MAC_COPIES * 6);
    for (int i = 0; i < MAC_COPIES; ++i) packet += bytes;
    return packet;
}

std::optional<QString> wol_broadcast_for(const QString& device_ip) {
    const std::optional<std::uint32_t> ip = scan::parse_ipv4(device_ip);
    if (!ip) return std::nullopt;
    for (const scan::Adapter& adapter : scan::list_adapters()) {
        try {
            const scan::Ipv4Network net = scan::parse_subnet(adapter.cidr);
            if ((*ip & net.netmask()) == net.network) return scan::ipv4_text(net.broadcast());
        } catch (const ValueError&) {
            // An adapter record without a usable subnet holds nothing.
        }
    }
    return std::nullopt;
}

void wake_device(const QString& mac, const QString& device_ip) {
    // The packet is discarded; the call is there to throw ValueError for a bad MAC before the
    // adapters are listed.
    magic_packet(mac);
    const std::optional<QString> broadcast = wol_broadcast_for(device_ip);
    if (!broadcast) throw NoLocalSubnetError(device_ip);
    send_magic_packet(mac, {.broadcast = *broadcast});
}

}  // namespace kestrovan
