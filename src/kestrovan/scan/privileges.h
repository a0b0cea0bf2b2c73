// Privilege and dependency detection for the discovery tier choice. Stateless,
// never raises, any thread; every call probes again.
#pragma once

#include <QString>

namespace kestrovan::scan {

// Name of a discovery tier: one of the values below.
using ScanMode = QString;
namespace mode {
inline const ScanMode ARP = QStringLiteral("arp");          // raw ARP sweep + ICMP echo
inline const ScanMode TCP = QStringLiteral("tcp");          // OS ping + OS ARP cache
inline const ScanMode SENDARP = QStringLiteral("sendarp");  // OS ping + per-IP ARP
}  // namespace mode

// Always "sendarp"; logs its INFO line on every call.
ScanMode scan_mode();
// Whether the process may open raw sockets: on Linux effective uid 0 or
// CAP_NET_RAW in the effective set; on Windows IsUserAnAdmin.
bool is_admin();
// Whether the packet-capture library is available: on Linux libpcap can be
// loaded; on Windows one of the Npcap/WinPcap registry keys opens.
bool has_npcap();

namespace detail {
// True when one of `names` can be loaded with dlopen (Linux).
bool can_load_any(const char* const* names, int count);
}  // namespace detail

}  // namespace kestrovan::scan
