// Linux: the kernel's neighbour table of this network namespace, read from
// /proc/net/arp. No child process and no name look-ups, so no peer-supplied name
// can be mistaken for an address.
#include "kestrovan/scan/core/fallback_tiers.h"

namespace kestrovan::scan {

ArpCacheMap _parse_arp_cache() {
    try {
        return read_proc_net_arp(QStringLiteral("/proc/net/arp"));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace kestrovan::scan
