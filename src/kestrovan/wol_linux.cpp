/*
 * Sends the packet that magic_packet() builds as one UDP datagram on Linux. The MAC and the
 * address text are both checked before a descriptor is opened, so bad input costs no system
 * resource. Failed socket calls surface as std::system_error carrying errno, and the local Socket
 * closes its descriptor while that exception unwinds.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

#include "kestrovan/wol.h"

namespace kestrovan {

namespace {

[[noreturn]] void raise_errno(int err, const char* what) {
    throw std::system_error(err, std::system_category(), what);
}

// Closes the descriptor on every path out of the send.
class Socket final {
public:
    Socket() : _fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)) {
        // Throwing here skips the destructor, because the object was not fully constructed, so
        // close() does not see a negative descriptor.
        if (_fd < 0) raise_errno(errno, "Wake-on-LAN socket");
    }
    ~Socket() { ::close(_fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return _fd; }

private:
    const int _fd;
};

}  // namespace

void send_magic_packet(const QString& mac, const WolOptions& options) {
    const QByteArray packet = magic_packet(mac);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(options.port);
    const QByteArray address = options.broadcast.toLatin1();
    // inet_pton would stop reading at an embedded NUL, and the text after it would go unnoticed
    // without the first test.
    if (address.contains('\0') || ::inet_pton(AF_INET, address.constData(), &to.sin_addr) != 1)
        raise_errno(EINVAL, "Wake-on-LAN address");

    const Socket sock;
    const int on = 1;
    if (::setsockopt(sock.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        raise_errno(errno, "Wake-on-LAN broadcast option");
    const ssize_t sent = ::sendto(sock.fd(), packet.constData(), static_cast<size_t>(packet.size()), 0,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0) raise_errno(errno, "Wake-on-LAN send");
    if (sent != packet.size()) raise_errno(EMSGSIZE, "Wake-on-LAN send");
}

}  // namespace kestrovan
