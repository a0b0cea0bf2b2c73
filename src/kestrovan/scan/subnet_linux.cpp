// The outbound source address, asked of the routing table by a UDP connect
// (which sends no packet).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "kestrovan/scan/subnet.h"

namespace kestrovan::scan::detail {

QString outbound_ipv4_address() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    // Closes the socket on return and on both throws below. errno is read into the exception
    // before unwinding runs the close.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(80);
    peer.sin_addr.s_addr = htonl(0x08080808u);  // 8.8.8.8
    // Connecting a datagram socket only fixes its peer, and the kernel picks a source address for
    // that route. Without a route it fails and the caller gets the exception.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        throw std::system_error(errno, std::generic_category(), "connect");
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0)
        throw std::system_error(errno, std::generic_category(), "getsockname");
    // The address arrives in network byte order, while ipv4_text expects host order.
    return ipv4_text(ntohl(local.sin_addr.s_addr));
}

}  // namespace kestrovan::scan::detail
