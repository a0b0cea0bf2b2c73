/*
 * Sends the packet of magic_packet() as one UDP datagram through Winsock. Each send holds Winsock
 * for itself: Socket starts the library and opens the handle, and its destructor undoes both in
 * reverse order, also when an exception unwinds. The calls on the socket report failures through
 * WSAGetLastError rather than errno, and that code goes into the std::system_error.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <system_error>

#include "kestrovan/wol.h"

namespace kestrovan {

namespace {

[[noreturn]] void raise_wsa(int err, const char* what) {
    throw std::system_error(err, std::system_category(), what);
}

// Holds Winsock for the call and closes the socket on every path.
class Socket final {
public:
    Socket() {
        WSADATA data;
        // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on when the
        // startup itself failed.
        if (const int err = ::WSAStartup(MAKEWORD(2, 2), &data); err != 0) raise_wsa(err, "Wake-on-LAN socket");
        _s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (_s == INVALID_SOCKET) {
            // The code is read before WSACleanup, which may replace it. The cleanup is done by
            // hand because a throwing constructor does not run the destructor.
            const int err = ::WSAGetLastError();
            ::WSACleanup();
            raise_wsa(err, "Wake-on-LAN socket");
        }
    }
    ~Socket() {
        ::closesocket(_s);
        ::WSACleanup();
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return _s; }

private:
    SOCKET _s = INVALID_SOCKET;
};

}  // namespace

void send_magic_packet(const QString& mac, const WolOptions& options) {
    const QByteArray packet = magic_packet(mac);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(options.port);
    const QByteArray address = options.broadcast.toLatin1();
    if (address.contains('\0') || ::inet_pton(AF_INET, address.constData(), &to.sin_addr) != 1)
        raise_wsa(WSAEINVAL, "Wake-on-LAN address");

    const Socket sock;
    const BOOL on = TRUE;
    if (::setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        raise_wsa(::WSAGetLastError(), "Wake-on-LAN broadcast option");
    const int sent = ::sendto(sock.get(), packet.constData(), packet.size(), 0,
                              reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent == SOCKET_ERROR) raise_wsa(::WSAGetLastError(), "Wake-on-LAN send");
    if (sent != packet.size()) raise_wsa(WSAEMSGSIZE, "Wake-on-LAN send");
}

}  // namespace kestrovan
