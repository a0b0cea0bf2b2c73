/*
 * Lists the usable IPv4 addresses of the machine's interfaces and derives from them the default
 * subnet, an IP-to-MAC map and a summary of the active network. list_adapters queries the
 * enumerator afresh on each call, and the other queries build on it. A standard exception from
 * loading or enumerating is logged and gives an empty list, which the callers handle as having no
 * adapter. The enumerator can be replaced and is shared behind a mutex.
 */
#include "kestrovan/scan/adapters.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "kestrovan/errors.h"
#include "kestrovan/log.h"
#include "kestrovan/scan/probe.h"
#include "kestrovan/scan/subnet.h"

namespace kestrovan::scan {

namespace {

const log::Logger logger("kestrovan.scan.adapters");

// Guards the pointer only; calls on the enumerator run outside the lock.
std::mutex g_enum_mutex;
std::shared_ptr<InterfaceEnumerator> g_enumerator;

// Creates the system enumerator on first use. The returned shared pointer keeps it alive for a
// caller even if another thread replaces it meanwhile.
std::shared_ptr<InterfaceEnumerator> current_enumerator() {
    std::lock_guard lock(g_enum_mutex);
    if (!g_enumerator) g_enumerator = system_interface_enumerator();
    return g_enumerator;
}

QString or_unknown(const QString& v) { return v.isEmpty() ? UNKNOWN : v; }

}  // namespace

// Returns the former enumerator so a caller can put it back; it is null if none was set or created
// yet. Passing null makes the next use create the system one again.
std::shared_ptr<InterfaceEnumerator> set_interface_enumerator(std::shared_ptr<InterfaceEnumerator> enumerator) {
    std::lock_guard lock(g_enum_mutex);
    auto previous = std::move(g_enumerator);
    g_enumerator = std::move(enumerator);
    return previous;
}

QList<Adapter> list_adapters(const std::optional<QString>& default_cidr) {
    const auto en = current_enumerator();
    const QString facility = en->facility_name();
    try {
        // Loading has its own handler so that the log tells an unavailable facility from a failed
        // enumeration.
        en->load();
    } catch (const std::exception& e) {
        logger.warning((facility + QStringLiteral(" unavailable (%s); adapter enumeration disabled")).toStdString(), e.what());
        return {};
    }
    QHash<QString, bool> states;
    std::vector<InterfaceAddresses> interfaces;
    try {
        states = en->states();
        interfaces = en->addresses();
    } catch (const std::exception& e) {
        logger.warning((facility + QStringLiteral(" adapter enumeration failed (%s)")).toStdString(), e.what());
        return {};
    }

    QList<Adapter> out;
    for (const auto& iface : interfaces) {
        const auto st = states.constFind(iface.name);
        // Skips only interfaces reported as down; one without a state entry is kept.
        if (st != states.constEnd() && !st.value()) continue;
        QString mac;
        if (en->has_link_family()) {
            // The first non-empty link address serves all IPv4 addresses of the interface. Without
            // one the MAC stays empty.
            for (const auto& a : iface.addresses) {
                if (a.family == IfAddress::Family::Link && !a.address.isEmpty()) {
                    mac = a.address.toUpper();
                    break;
                }
            }
        }
        for (const auto& a : iface.addresses) {
            if (a.family != IfAddress::Family::IPv4) continue;
            // Loopback and link-local addresses are left out.
            if (a.address.isEmpty() || a.address.startsWith(QStringLiteral("127.")) ||
                a.address.startsWith(QStringLiteral("169.254.")))
                continue;
            // A missing or empty mask is taken as a /24.
            const QString netmask = a.netmask && !a.netmask->isEmpty() ? *a.netmask : QStringLiteral("255.255.255.0");
            if (!parse_ipv4(a.address)) continue;
            QString cidr;
            try {
                cidr = parse_subnet(a.address + QChar('/') + netmask).text();
            } catch (const ValueError&) {
                continue;  // an address or mask that forms no network drops this address only
            }
            out.push_back(Adapter{iface.name, a.address, cidr, netmask, mac});
        }
    }
    if (default_cidr) {
        std::stable_sort(out.begin(), out.end(), [&](const Adapter& x, const Adapter& y) {
            // false sorts before true, so entries in the default subnet come first; the stable
            // sort keeps the order within both groups.
            return (x.cidr != *default_cidr) < (y.cidr != *default_cidr);
        });
    }
    return out;
}

QHash<QString, QString> local_ip_macs() {
    QHash<QString, QString> out;
    for (const auto& a : list_adapters()) {
        if (a.ip.isEmpty() || a.mac.isEmpty()) continue;
        // Unifies the notation, "aa-bb" to "AA:BB". The copy is needed because replace() edits in
        // place and `a` is const.
        out.insert(a.ip, QString(a.mac).replace(QChar('-'), QChar(':')).toUpper());
    }
    return out;
}

QString default_subnet() {
    const auto local = get_local_ip();
    if (local) {
        for (const auto& a : list_adapters())
            if (a.ip == *local) return a.cidr;
        // Reached when the local address is known but no listed adapter carries it.
        return get_local_subnet();
    }
    // No default route (an isolated site LAN): the first up adapter's own subnet.
    const auto adapters = list_adapters();
    // FALLBACK remains for a machine where neither a local address nor an adapter was found.
    if (!adapters.isEmpty()) return adapters.front().cidr;
    return FALLBACK;
}

std::optional<NetworkInfo> network_info() {
    const auto adapters = list_adapters();
    if (adapters.isEmpty()) return std::nullopt;
    const auto local = get_local_ip();
    // Points into `adapters`, which must stay unchanged until the result is built. The first
    // adapter stands unless one carries the local address.
    const Adapter* chosen = &adapters.front();
    if (local) {
        for (const auto& a : adapters) {
            if (a.ip == *local) {
                chosen = &a;
                break;
            }
        }
    }
    const QStringList dns = dns_servers(chosen->ip);
    const auto gateway = default_gateway(chosen->ip);
    const QString mode = dhcp_mode(chosen->ip);
    // Empty texts become UNKNOWN, as do an absent gateway and an empty DNS list; of several DNS
    // servers only the first is reported.
    return NetworkInfo{chosen->name,
                       chosen->ip,
                       chosen->cidr,
                       or_unknown(chosen->netmask),
                       or_unknown(chosen->mac),
                       gateway ? or_unknown(*gateway) : UNKNOWN,
                       dns.isEmpty() ? UNKNOWN : or_unknown(dns.front()),
                       or_unknown(mode)};
}

}  // namespace kestrovan::scan
