// Windows per-IP resolver through IP Helper's SendARP. Not built on Linux;
// kept for the Windows port.
#include "kestrovan/scan/arp/resolver.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <stdexcept>

namespace kestrovan::scan::arp {

namespace {

// The destination in network byte order, as SendARP wants it.
unsigned long _ip_to_dword(const QString& ip) {
    in_addr a{};
    if (InetPtonA(AF_INET, ip.toLatin1().constData(), &a) != 1) throw std::invalid_argument("illegal IP address string");
    return a.S_un.S_addr;
}

LookupAnswer _real_sendarp(const QString& ip, int) {
    unsigned char buffer[8] = {};
    ULONG length = sizeof buffer;
    const DWORD rc = SendARP(static_cast<IPAddr>(_ip_to_dword(ip)), 0, buffer, &length);
    const ULONG n = length < sizeof buffer ? length : sizeof buffer;
    return {static_cast<int>(rc), QByteArray(reinterpret_cast<const char*>(buffer), static_cast<int>(n))};
}

}  // namespace

std::shared_ptr<ArpResolver> get_arp_resolver(std::optional<double>) {
    return std::make_shared<PooledArpResolver>(&_real_sendarp, nullptr, QStringLiteral("SendARP"));
}

}  // namespace kestrovan::scan::arp
