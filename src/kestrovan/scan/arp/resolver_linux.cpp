#include "kestrovan/scan/arp/resolver_linux.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRegularExpression>

#include "kestrovan/errors.h"
#include "kestrovan/log.h"
#include "kestrovan/scan/descriptors.h"
#include "kestrovan/scan/netlink.h"
#include "kestrovan/scan/probe.h"
#include "kestrovan/scan/subnet.h"

namespace kestrovan::scan::arp {

namespace {

using namespace std::chrono;

const log::Logger logger("kestrovan.scan.arp.linux");

constexpr int RC_FOUND = 0;
constexpr int RC_NO_ANSWER = 1;
constexpr int RC_NOT_ON_LINK = 2;
// Clock ticks of the neighbour table are 10 ms; allow for that when comparing.
constexpr milliseconds kTickSlack{50};

bool has_usable_lladdr(const QByteArray& mac) { return _format_mac(0, mac).has_value(); }

bool final_state(std::uint16_t state) {
    return (state & (NUD_REACHABLE_ | NUD_PERMANENT_ | NUD_FAILED_)) != 0 || state == 0;
}

// Where the route to `dst` leaves, and whether ARP applies there.
RouteInfo route_info(std::uint32_t dst) {
    RouteInfo info;
    const auto route = netlink::route_to(dst);
    if (!route) return info;
    if (route->type == RTN_LOCAL) {
        info.kind = RouteKind::Local;
        return info;
    }
    if (route->type != RTN_UNICAST) return info;
    info.ifindex = route->oif;
    if (route->gateway) {
        info.kind = RouteKind::ViaGateway;
        return info;
    }
    info.kind = RouteKind::OnLink;
    if (const auto l = netlink::link(route->oif)) {
        info.ifname = l->name;
        info.arp_capable = (l->type == ARPHRD_ETHER || l->type == ARPHRD_IEEE802 || l->type == ARPHRD_INFINIBAND) &&
                           !(l->flags & IFF_NOARP) && !(l->flags & IFF_LOOPBACK);
    }
    return info;
}

LookupAnswer from_neighbour(const std::optional<netlink::Neighbour>& n) {
    if (n && (n->state & (NUD_REACHABLE_ | NUD_PERMANENT_)) && has_usable_lladdr(n->lladdr)) return {RC_FOUND, n->lladdr};
    return {RC_NO_ANSWER, {}};
}

// Waits for the kernel's own resolution of `dst` to end, up to `wait`.
LookupAnswer await_kernel(netlink::NeighbourEvents& events, int ifindex, std::uint32_t dst, milliseconds wait) {
    const auto deadline = steady_clock::now() + wait;
    for (;;) {
        // Re-read the table between events: a missed notification costs one slice.
        const auto n = netlink::neighbour(ifindex, dst);
        if (n && final_state(n->state)) return from_neighbour(n);
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return {RC_NO_ANSWER, {}};
        const auto ev = events.wait_for(ifindex, dst, std::min(left, milliseconds(200)));
        if (ev && (ev->state & (NUD_REACHABLE_ | NUD_PERMANENT_))) return from_neighbour(ev);
        if (ev && (ev->state & NUD_FAILED_)) return {RC_NO_ANSWER, {}};
    }
}

// Makes the kernel resolve `dst`: one datagram to the discard port needs its
// neighbour entry, so the kernel sends its ARP request at once.
LookupAnswer kernel_resolve(int ifindex, std::uint32_t dst, milliseconds wait) {
    netlink::NeighbourEvents events;  // subscribed before the request goes out
    int fd = -1;
    const std::error_code ec = open_waiting_for_descriptor_blocking([&fd] {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        return fd >= 0 ? std::error_code() : std::error_code(errno, std::generic_category());
    });
    if (ec) throw std::system_error(ec, "udp socket");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(dst);
    const char payload = 0;
    (void)::sendto(fd, &payload, 0, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    return await_kernel(events, ifindex, dst, wait);
}

LookupAnswer wait_for_kernel(int ifindex, std::uint32_t dst, milliseconds wait) {
    netlink::NeighbourEvents events;
    return await_kernel(events, ifindex, dst, wait);
}

// One ARP request through arping, whose reply carries the address itself.
LookupAnswer arping_once(const QString& ifname, const QString& ip, milliseconds wait, const LinuxArpOptions& options) {
    // arping waits in whole seconds.
    const long long seconds = std::max<long long>(1, (wait.count() + 999) / 1000);
    const QStringList args{QStringLiteral("-f"),
                           QStringLiteral("-c"),
                           QStringLiteral("1"),
                           QStringLiteral("-w"),
                           QString::number(seconds),
                           QStringLiteral("-I"),
                           ifname,
                           QStringLiteral("--"),
                           ip};
    // A wait shorter than arping's one second ends the child early: no reply by then means no answer.
    const double bound = wait < milliseconds(1000) ? static_cast<double>(wait.count()) / 1000.0
                                                : static_cast<double>(seconds) + 1.0;
    const auto r = detail::run_child(options.arping_program, args, bound);
    if (!r.started) throw std::runtime_error("cannot start " + options.arping_program.toStdString());
    if (r.exit_code == 2) throw std::runtime_error("arping failed: " + r.out.trimmed().toStdString());
    if (auto mac = parse_arping_reply(r.out, ip)) return {RC_FOUND, *mac};
    return {RC_NO_ANSWER, {}};
}

}  // namespace

namespace {
// How old an unanswered entry may grow before the address counts as dead.
milliseconds incomplete_limit(const LinuxArpOptions& options) {
    // The kernel repeats its request once a second; a full one-second wait also
    // covers the reply to that second request.
    return options.answer_wait >= milliseconds(1000) ? options.answer_wait + kTickSlack + options.second_request_grace
                                                     : options.answer_wait;
}
}  // namespace

NextStep next_step(const std::optional<NeighbourEntry>& entry, int attempt, const LinuxArpOptions& options) {
    if (!entry || entry->state == 0) return NextStep::Trigger;
    const std::uint16_t s = entry->state;
    if (s & NUD_PERMANENT_) return has_usable_lladdr(entry->lladdr) ? NextStep::Answer : NextStep::Absent;
    if (s & NUD_NOARP_) return NextStep::Absent;
    if (s & NUD_REACHABLE_) {
        if (!has_usable_lladdr(entry->lladdr)) return NextStep::Verify;
        return entry->confirmed_age <= options.trust_confirmed ? NextStep::Answer : NextStep::Verify;
    }
    // A cached address of unknown freshness may belong to a host that left.
    if (s & (NUD_STALE_ | NUD_DELAY_ | NUD_PROBE_)) return NextStep::Verify;
    if (s & NUD_INCOMPLETE_) {
        // The kernel has asked since `updated`; unanswered for a whole wait: no host.
        if (attempt <= 1 && entry->updated_age + kTickSlack >= incomplete_limit(options)) return NextStep::Absent;
        return attempt <= 1 ? NextStep::Wait : NextStep::Trigger;
    }
    if (s & NUD_FAILED_) {
        if (attempt <= 1 && entry->updated_age <= options.failed_is_recent) return NextStep::Absent;
        return NextStep::Trigger;
    }
    return NextStep::Trigger;
}

std::optional<QByteArray> parse_arping_reply(const QByteArray& output, const QString& ip) {
    static const QRegularExpression re(
        QStringLiteral(R"(^Unicast reply from (\d+\.\d+\.\d+\.\d+) \[([0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2}){5})\])"),
        QRegularExpression::MultilineOption);
    auto it = re.globalMatch(QString::fromLatin1(output));
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(1) != ip) continue;
        QByteArray mac = QByteArray::fromHex(m.captured(2).remove(QChar(':')).toLatin1());
        if (mac.size() == 6) return mac;
    }
    return std::nullopt;
}

LookupAnswer kernel_lookup(const QString& ip, int attempt, const LinuxArpOptions& options) {
    const auto addr = parse_ipv4(ip);
    if (!addr) throw ValueError(QStringLiteral("not an IPv4 address: %1").arg(ip));
    const RouteInfo route = route_info(*addr);
    if (route.kind != RouteKind::OnLink || !route.arp_capable) return {RC_NOT_ON_LINK, {}};

    std::optional<NeighbourEntry> entry;
    if (const auto n = netlink::neighbour(route.ifindex, *addr))
        entry = NeighbourEntry{n->state, n->lladdr, n->confirmed_age, n->updated_age};

    switch (next_step(entry, attempt, options)) {
    case NextStep::Answer:
        return {RC_FOUND, entry->lladdr};
    case NextStep::Absent:
        return {RC_NO_ANSWER, {}};
    case NextStep::Verify:
        return arping_once(route.ifname, ip, options.answer_wait, options);
    case NextStep::Wait: {
        const auto left = incomplete_limit(options) - entry->updated_age;
        return wait_for_kernel(route.ifindex, *addr, std::max(left, milliseconds(1)));
    }
    case NextStep::Trigger:
        if (options.trigger_with_arping) return arping_once(route.ifname, ip, options.answer_wait, options);
        return kernel_resolve(route.ifindex, *addr, options.answer_wait);
    }
    return {RC_NO_ANSWER, {}};
}

ProbeBudget probe_budget_for_table(std::size_t gc_thresh3) {
    // Three requests one second apart, then FAILED; a little more for the start of a ping child.
    constexpr milliseconds kResolutionWindow{3250};
    return ProbeBudget{std::max<std::size_t>(64, gc_thresh3 / 4 * 3), kResolutionWindow};
}

ProbeBudget linux_probe_budget() {
    constexpr std::size_t kStockGcThresh3 = 1024;
    std::size_t thresh = kStockGcThresh3;
    std::ifstream in("/proc/sys/net/ipv4/neigh/default/gc_thresh3");
    unsigned long long v = 0;
    if (in >> v && v > 0) thresh = static_cast<std::size_t>(v);
    return probe_budget_for_table(thresh);
}

std::shared_ptr<ArpResolver> make_linux_resolver(const LinuxArpOptions& options, std::shared_ptr<WorkerPool> pool) {
    return std::make_shared<PooledArpResolver>(
        [options](const QString& ip, int attempt) { return kernel_lookup(ip, attempt, options); }, std::move(pool),
        QStringLiteral("ARP lookup"), options.probe_budget ? options.probe_budget : linux_probe_budget());
}

std::shared_ptr<ArpResolver> get_arp_resolver(std::optional<double> answer_wait_seconds) {
    LinuxArpOptions options;
    if (answer_wait_seconds && std::isfinite(*answer_wait_seconds)) {
        // Never longer than the kernel's own retransmit time, never below 100 ms.
        const double ms = std::clamp(*answer_wait_seconds * 1000.0, 100.0,
                                     static_cast<double>(options.answer_wait.count()));
        options.answer_wait = std::chrono::milliseconds(static_cast<long long>(ms));
    }
    return make_linux_resolver(options);
}

}  // namespace kestrovan::scan::arp
