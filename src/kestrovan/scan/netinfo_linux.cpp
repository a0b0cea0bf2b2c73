// Adapter details from rtnetlink, DNS servers from the resolver configuration.
#include "kestrovan/scan/netinfo.h"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <exception>
#include <mutex>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "kestrovan/log.h"
#include "kestrovan/scan/netlink.h"
#include "kestrovan/scan/probe.h"
#include "kestrovan/scan/subnet.h"

namespace kestrovan::scan {

namespace {

const log::Logger logger("kestrovan.scan.netinfo");

std::mutex g_paths_mutex;
DnsConfigPaths g_paths;

// Hands out a copy, so one enumeration works with a consistent set of paths even if they are
// replaced meanwhile.
DnsConfigPaths current_paths() {
    std::lock_guard lock(g_paths_mutex);
    return g_paths;
}

constexpr std::uint32_t kForever = 0xFFFFFFFFu;

// Classifies from the most certain sign to the least: loopback and PPP, then the link-layer type,
// then the driver kind, because several tunnel kinds can be told apart only by name. What is left
// is Ethernet, Wi-Fi or other.
int if_type_of(const netlink::Link& l) {
    static const QSet<QString> tunnel_kinds{
        QStringLiteral("wireguard"), QStringLiteral("tun"),   QStringLiteral("ipip"), QStringLiteral("gre"),
        QStringLiteral("sit"),       QStringLiteral("vti"),   QStringLiteral("vti6"), QStringLiteral("ip6tnl"),
        QStringLiteral("ip6gre"),    QStringLiteral("xfrm"),  QStringLiteral("ipoib")};
    if (l.type == ARPHRD_LOOPBACK || (l.flags & IFF_LOOPBACK)) return IF_TYPE_SOFTWARE_LOOPBACK;
    if (l.type == ARPHRD_PPP) return IF_TYPE_PPP;
    switch (l.type) {
    case ARPHRD_NONE:
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_IPGRE:
    case ARPHRD_SIT:
    case ARPHRD_IP6GRE:
    case ARPHRD_VOID:
        return IF_TYPE_TUNNEL;
    default:
        break;
    }
    if (l.kind == QStringLiteral("tun") && l.type != ARPHRD_ETHER) return IF_TYPE_TUNNEL;
    // The kind "tun" also covers tap devices, which carry Ethernet frames. Those are left out here
    // and go on to the Ethernet branch.
    if (tunnel_kinds.contains(l.kind) && l.kind != QStringLiteral("tun")) return IF_TYPE_TUNNEL;
    if (l.type == ARPHRD_ETHER) {
        // Wi-Fi links also report the Ethernet type, so only these sysfs entries tell them from
        // wired ones.
        const QString sys = QStringLiteral("/sys/class/net/") + l.name;
        if (QFileInfo::exists(sys + QStringLiteral("/wireless")) || QFileInfo::exists(sys + QStringLiteral("/phy80211")))
            return IF_TYPE_IEEE80211;
        return IF_TYPE_ETHERNET_CSMACD;
    }
    return IF_TYPE_OTHER;
}

bool oper_up(const netlink::Link& l) {
    if (l.operstate == IF_OPER_UP) return true;
    // Some drivers never report an operational state and stay at unknown; for them the up and
    // running flags decide.
    return l.operstate == IF_OPER_UNKNOWN && (l.flags & IFF_UP) && (l.flags & IFF_RUNNING);
}

QString read_file(const QString& path) {
    QFile f(path);
    // An unreadable file gives empty text, which callers treat like a file without servers, so the
    // next source is tried. Reading stops at 1 MiB.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.read(1 << 20));
}

// IPv4 servers of a "KEY=a b c" line of a systemd state file; entries may
// carry "%ifname" or "#name" or ":port" suffixes.
QStringList state_file_servers(const QString& path, const QString& key) {
    QStringList out;
    for (const auto& line : read_file(path).split(QChar('\n'))) {
        // Including the equals sign keeps a longer key that merely starts with the same letters
        // from matching.
        if (!line.startsWith(key + QChar('='))) continue;
        for (QString tok : line.mid(key.size() + 1).split(QChar(' '), Qt::SkipEmptyParts)) {
            const int cut = tok.indexOf(QRegularExpression(QStringLiteral("[%#:]")));
            if (cut >= 0) tok.truncate(cut);
            if (parse_ipv4(tok)) out << tok;
        }
    }
    return out;
}

QStringList networkmanager_servers(const DnsConfigPaths& paths, const QString& ifname) {
    // Checking the run directory and the program first avoids starting a child process where
    // NetworkManager is not in use.
    if (!QFileInfo(paths.networkmanager_run_dir).isDir() || !QFileInfo(paths.nmcli_program).isExecutable()) return {};
    const auto r = detail::run_child(paths.nmcli_program,
                                     {QStringLiteral("-t"), QStringLiteral("-g"), QStringLiteral("IP4.DNS"),
                                      QStringLiteral("device"), QStringLiteral("show"), QStringLiteral("--"), ifname},
                                     2.0);
    QStringList out;
    if (!r.started || r.timed_out || r.exit_code != 0) return out;
    for (const auto& tok : QString::fromUtf8(r.out).split(QRegularExpression(QStringLiteral("[\\s|]+")), Qt::SkipEmptyParts))
        if (parse_ipv4(tok)) out << tok;
    return out;
}

// Sources are tried in turn and the first that yields a server wins; lists are not merged. The
// per-link sources come first because they say which link a server belongs to.
QStringList dns_for(const netlink::Link& l, bool holds_default_route, const DnsConfigPaths& paths) {
    const QString idx = QString::number(l.index);
    QStringList s = state_file_servers(paths.networkd_links_dir + QChar('/') + idx, QStringLiteral("DNS"));
    if (s.isEmpty()) s = state_file_servers(paths.resolved_links_dir + QChar('/') + idx, QStringLiteral("SERVERS"));
    if (s.isEmpty()) s = networkmanager_servers(paths, l.name);
    // The resolv.conf files are not tied to a link, so their servers are credited only to the link
    // of the best default route.
    if (s.isEmpty() && holds_default_route) {
        // This file is read first because /etc/resolv.conf may name only the local stub resolver
        // instead of the real upstream servers.
        if (QFileInfo::exists(paths.resolved_conf)) s = parse_resolv_conf_nameservers(read_file(paths.resolved_conf));
        if (s.isEmpty()) s = parse_resolv_conf_nameservers(read_file(paths.resolv_conf));
    }
    return s;
}

}  // namespace

DnsConfigPaths set_dns_config_paths(DnsConfigPaths paths) {
    std::lock_guard lock(g_paths_mutex);
    return std::exchange(g_paths, std::move(paths));
}

QList<AdapterDetails> system_adapters() {
    try {
        auto links = netlink::links();
        // The order matters to get_adapter_details, whose last fallbacks take the first match in
        // the list.
        std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
        const auto addresses = netlink::ipv4_addresses();
        const auto routes = netlink::ipv4_routes();

        // Default routes per link (lowest metric first) and the link of the best one.
        struct Gw {
            std::uint32_t metric;
            std::uint32_t address;
        };
        QHash<int, Gw> gateway_of;
        std::optional<std::pair<std::uint32_t, int>> best_default;
        for (const auto& r : routes) {
            // A zero prefix length marks a default route; the type test leaves out routes such as
            // blackhole or unreachable.
            if (r.dst_len != 0 || r.type != RTN_UNICAST) continue;
            for (const auto& hop : r.hops) {
                // Done before the gateway test, so a default route without a gateway still counts
                // as the best. With metric 100 on link 2 and 600 on link 3, both links can get a
                // gateway but only link 2 becomes best_default. On equal metrics the earlier route
                // stays.
                if (!best_default || r.priority < best_default->first) best_default = std::make_pair(r.priority, hop.oif);
                if (!hop.gateway) continue;
                auto it = gateway_of.find(hop.oif);
                if (it == gateway_of.end() || r.priority < it->metric) gateway_of.insert(hop.oif, Gw{r.priority, *hop.gateway});
            }
        }
        const DnsConfigPaths paths = current_paths();

        QList<AdapterDetails> out;
        for (const auto& l : links) {
            AdapterDetails d;
            d.name = l.name;
            for (const auto& a : addresses) {
                if (a.index != l.index) continue;
                d.ip = ipv4_text(a.address);
                // Without cache info valid_lft keeps its default of 0, which would look like a
                // finite lifetime, so the flag is tested too.
                d.dhcp = a.has_cacheinfo && a.valid_lft != kForever;
                break;
            }
            if (auto it = gateway_of.constFind(l.index); it != gateway_of.constEnd()) d.gateway = ipv4_text(it->address);
            d.if_type = if_type_of(l);
            d.oper_up = oper_up(l);
            // The DNS lookup reads files and may start a child process, so it is skipped for links
            // that is_candidate would reject for being down or having no address.
            if (d.oper_up && d.ip) d.dns = dns_for(l, best_default && best_default->second == l.index, paths);
            out.push_back(std::move(d));
        }
        return out;
    } catch (const std::exception& e) {
        // One failed query discards the whole list, so callers do not get adapters with half their
        // details.
        logger.debug("rtnetlink adapter query failed: %s", e.what());
        return {};
    }
}

}  // namespace kestrovan::scan
