// Wake-on-LAN: the magic packet for a MAC address and its one UDP broadcast.
// No state; both functions may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QString>

namespace kestrovan {

inline constexpr std::uint16_t WOL_PORT = 9;                       // the standard Wake-on-LAN port
inline const QString BROADCAST = QStringLiteral("255.255.255.255");  // IPv4 limited broadcast

// Where the packet goes; given by name: WolOptions{.port = 40000}.
struct WolOptions {
    QString broadcast = BROADCAST;  // IPv4 address text, handed to the send unchanged
    std::uint16_t port = WOL_PORT;
};

// Six 0xFF bytes, then the six MAC bytes sixteen times: 102 bytes. ":", "-"
// and "." may stand anywhere and blanks around the digits are ignored; twelve
// hexadecimal digits must remain. Pure. ValueError otherwise, with the input
// quoted in the message.
QByteArray magic_packet(const QString& mac);

// Builds the packet (ValueError before any socket exists) and sends it as one
// datagram from an IPv4 UDP socket with SO_BROADCAST set and nothing else.
// std::system_error when the socket cannot be made, set or used (an address
// that is not IPv4 text included); the socket is closed on every path.
void send_magic_packet(const QString& mac, const WolOptions& options = {});

// No interface of this host holds an IPv4 subnet that contains the device's address.
class NoLocalSubnetError : public std::runtime_error {
public:
    explicit NoLocalSubnetError(const QString& ip)
        : std::runtime_error("No local interface holds " + ip.toStdString()) {}
};

// The broadcast address of the first up adapter whose subnet holds `device_ip`
// (IPv4 text); absent when none does or the address is not IPv4.
std::optional<QString> wol_broadcast_for(const QString& device_ip);

// Wakes the device at `device_ip`: the packet goes to the broadcast address of
// the local subnet that holds it, so it leaves by that subnet's interface
// whatever the default route. ValueError for a malformed MAC (checked first),
// NoLocalSubnetError when no adapter holds the address, std::system_error
// when the send fails.
void wake_device(const QString& mac, const QString& device_ip);

}  // namespace kestrovan
