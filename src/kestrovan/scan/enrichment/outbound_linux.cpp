#include "kestrovan/scan/enrichment/outbound.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace kestrovan::scan {

std::vector<LocalSubnet> local_ipv4_subnets() {
    std::vector<LocalSubnet> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !ifa->ifa_netmask) continue;
        if (!(ifa->ifa_flags & IFF_UP)) continue;
        LocalSubnet s;
        s.address = ntohl(reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr);
        s.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr.s_addr);
        out.push_back(s);
    }
    freeifaddrs(list);
    return out;
}

}  // namespace kestrovan::scan
