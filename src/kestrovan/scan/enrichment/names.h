// Host-name resolution: reverse mDNS, NetBIOS node status and reverse DNS asked
// together, chosen by priority (mdns, netbios, rdns), with one retry round at
// half the time-out when the first round is blank. Runs on the scan task loop;
// only the blocking reverse DNS call goes to the name pool, so a hanging DNS
// server can never hold up the two UDP sources.
#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "kestrovan/scan/enrichment/name_pool.h"
#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

// The longest host name a record keeps, in characters.
inline constexpr int HOST_NAME_MAX_CHARS = 255;

inline const QString NAME_SOURCE_MDNS = QStringLiteral("mdns");
inline const QString NAME_SOURCE_NETBIOS = QStringLiteral("netbios");
inline const QString NAME_SOURCE_RDNS = QStringLiteral("rdns");

// A name and where it came from; an empty name never has a source.
struct ResolvedName {
    QString name;
    std::optional<QString> source;
    bool operator==(const ResolvedName&) const = default;
};

// A name as a LAN device sent it, made fit for the record: control characters
// (C0, DEL, C1) and bidirectional overrides and isolates are dropped, white
// space is trimmed from both ends and the name is cut to HOST_NAME_MAX_CHARS
// characters. "" when nothing usable is left, or only the root name ".".
QString clean_host_name(const QString& raw);

// One source: (ip, round time-out in seconds) -> name or "".
using NameLookup = std::function<Task<QString>(QString ip, double timeout)>;
struct NameSources {
    NameLookup mdns;
    NameLookup netbios;
    NameLookup rdns;
};
NameSources default_name_sources();

// Every source's answer passes through clean_host_name; one that comes out
// empty counts as no answer, so the next source by priority can win.
// Never throws; only a stop of the awaiting task passes through.
Task<ResolvedName> resolve_hostname(QString ip, double timeout = 1.0);
Task<ResolvedName> resolve_hostname(QString ip, double timeout, NameSources sources);

// The system resolver's primary name for `ip` (gethostbyaddr), or "". Blocking.
using ReverseLookup = std::function<QString(const QString& ip)>;
QString system_reverse_lookup(const QString& ip);

// Reverse DNS on the name pool, bounded by `timeout` seconds from submission; a
// primary name that is the address text itself counts as none.
Task<QString> _resolve_rdns(QString ip, double timeout);
Task<QString> _resolve_rdns(QString ip, double timeout, NamePool& pool, ReverseLookup lookup);

// NetBIOS and mDNS on the loop's own sockets; "" at once after the name pool's
// shut-down, like every other look-up then.
Task<QString> _resolve_netbios(QString ip, double timeout);
Task<QString> _resolve_mdns(QString ip, double timeout);

}  // namespace kestrovan::scan
