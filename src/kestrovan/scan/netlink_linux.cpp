/*
 * Reads the kernel's link, IPv4 address, route and neighbour tables over rtnetlink and waits for
 * neighbour changes. Each query builds a Request and passes it to transact, which opens a socket
 * for that single exchange and returns copies of the raw reply messages; Attrs then indexes their
 * attributes for decoding. IPv4 addresses are in host byte order for callers and in network order
 * inside messages. NeighbourEvents works differently: it keeps one subscribed socket for its whole
 * life. System failures surface as std::system_error, while "no such entry" answers to a single
 * get become nullopt.
 */
#include "kestrovan/scan/netlink.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "kestrovan/scan/descriptors.h"

namespace kestrovan::scan::netlink {

namespace {

// NLMSG_OK without its signed/unsigned comparison.
bool nl_ok(const nlmsghdr* m, int len) {
    // The length test comes first, so a tail too short for a header is never read. sizeof is cast
    // to int because NLMSG_NEXT subtracts the padded length and can leave len negative: a last
    // message of 17 bytes gives 17 - 20 = -3, which must compare as too small, not as a huge
    // unsigned value.
    return len >= static_cast<int>(sizeof(nlmsghdr)) && m->nlmsg_len >= sizeof(nlmsghdr) &&
           m->nlmsg_len <= static_cast<unsigned>(len);
}


using namespace std::chrono;

// Owns one descriptor, so that the returns and throws in transact all release the socket.
class Fd {
public:
    explicit Fd(int fd) : _fd(fd) {}
    ~Fd() {
        if (_fd >= 0) ::close(_fd);
    }
    // A copy would close the same descriptor number twice.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

// Returns a bound socket that the caller must close. groups is a multicast bit mask: 0 for plain
// request and reply, RTMGRP_NEIGH to receive neighbour notifications.
int open_socket(std::uint32_t groups) {
    int fd = -1;
    const std::error_code ec = open_waiting_for_descriptor_blocking([&fd] {
        fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        return fd >= 0 ? std::error_code() : std::error_code(errno, std::generic_category());
    });
    if (ec) throw std::system_error(ec, "netlink socket");
    // nl_pid stays 0, which lets the kernel pick a unique port id, so several of these sockets can
    // exist in one process.
    sockaddr_nl sa{};
    sa.nl_family = AF_NETLINK;
    sa.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
        // Saved first because close may overwrite errno.
        const int e = errno;
        ::close(fd);
        throw std::system_error(e, std::generic_category(), "netlink bind");
    }
    return fd;
}

// A request message: header, fixed body, then attributes.
class Request {
public:
    Request(std::uint16_t type, std::uint16_t flags, const void* body, std::size_t body_len) {
        // resize zero-fills, so header fields not set below and any padding go out as zero.
        _buf.resize(NLMSG_SPACE(body_len));
        auto* h = header();
        h->nlmsg_len = NLMSG_LENGTH(body_len);
        h->nlmsg_type = type;
        h->nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
        // A fixed number is enough: transact uses a new socket for each request and does not match
        // replies by sequence.
        h->nlmsg_seq = 1;
        std::memcpy(NLMSG_DATA(h), body, body_len);
    }
    // Appends one attribute at the next 4-byte boundary. The resize may move the buffer, so
    // pointers taken from header() earlier become invalid. A 28-byte rtmsg request plus a 4-byte
    // address gives at = 28, an 8-byte attribute and a new total of 36.
    void add_attr(std::uint16_t type, const void* data, std::size_t len) {
        const std::size_t at = NLMSG_ALIGN(header()->nlmsg_len);
        _buf.resize(at + RTA_SPACE(len));
        auto* rta = reinterpret_cast<rtattr*>(_buf.data() + at);
        rta->rta_type = type;
        // rta_len counts the attribute header and data without padding; nlmsg_len below takes the
        // padded size.
        rta->rta_len = static_cast<unsigned short>(RTA_LENGTH(len));
        std::memcpy(RTA_DATA(rta), data, len);
        header()->nlmsg_len = static_cast<std::uint32_t>(at + RTA_SPACE(len));
    }
    nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(_buf.data()); }

private:
    std::vector<char> _buf;
};

// Sends one request and returns every reply message of its type. ENOENT and
// similar answers to a single get come back as `errno_out` (when given).
std::vector<std::vector<char>> transact(Request& req, bool dump, int* errno_out = nullptr) {
    // With a socket of its own, an exchange cannot pick up leftover replies to another request.
    Fd fd(open_socket(0));
    // A zero nl_pid addresses the kernel.
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    auto* h = req.header();
    if (::sendto(fd.get(), h, h->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        throw std::system_error(errno, std::generic_category(), "netlink send");
    std::vector<std::vector<char>> out;
    std::vector<char> buf(1 << 16);
    for (;;) {
        pollfd p{fd.get(), POLLIN, 0};
        // The 5000 ms limit applies to each wait, not to the whole exchange, so a long dump may
        // take longer as long as parts keep arriving.
        const int pr = ::poll(&p, 1, 5000);
        if (pr == 0) throw std::system_error(ETIMEDOUT, std::generic_category(), "netlink reply");
        if (pr < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "netlink poll");
        }
        const ssize_t n = ::recv(fd.get(), buf.data(), buf.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "netlink recv");
        }
        int len = static_cast<int>(n);
        // One datagram can carry many messages, and a dump can span many datagrams.
        for (auto* m = reinterpret_cast<nlmsghdr*>(buf.data()); nl_ok(m, len); m = NLMSG_NEXT(m, len)) {
            // The end marker of a dump. An empty table sends just this, which gives an empty
            // result and not an error.
            if (m->nlmsg_type == NLMSG_DONE) return out;
            if (m->nlmsg_type == NLMSG_ERROR) {
                const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(m));
                if (err->error == 0) return out;  // acknowledgement
                // The kernel sends negated errno values, so -2 is handed over as 2 (ENOENT).
                // Callers that pass no errno_out, as the dumps do, get an exception instead.
                if (errno_out) {
                    *errno_out = -err->error;
                    return out;
                }
                throw std::system_error(-err->error, std::generic_category(), "netlink request");
            }
            const char* start = reinterpret_cast<const char*>(m);
            // Copied with its header, so callers can cast data() back to nlmsghdr; the next recv
            // overwrites buf.
            out.emplace_back(start, start + m->nlmsg_len);
            // A single get is answered by one message without NLMSG_DONE, so waiting for more
            // would end in the timeout.
            if (!dump) return out;
        }
    }
}

// Attributes of one message, indexed by type.
struct Attrs {
    // Points into the message that was parsed, so that buffer must outlive this object. Absent
    // attributes are null.
    std::vector<const rtattr*> by_type;
    Attrs(const rtattr* rta, int len, std::size_t max_type) : by_type(max_type + 1, nullptr) {
        for (; RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
            // The kernel may set the nested flag in the type field; without the mask such a type
            // would exceed max_type and be dropped.
            const auto t = static_cast<std::size_t>(rta->rta_type & ~NLA_F_NESTED);
            // Unknown higher types are skipped, and the first of any duplicates wins.
            if (t <= max_type && !by_type[t]) by_type[t] = rta;
        }
    }
    const rtattr* get(std::size_t t) const { return t < by_type.size() ? by_type[t] : nullptr; }
    // Gives nullopt when the attribute is absent or shorter than T. A longer payload is accepted
    // and its front is read, which allows for structs that have grown. memcpy is used because
    // attributes are only 4-byte aligned.
    template <typename T>
    std::optional<T> value(std::size_t t) const {
        const rtattr* a = get(t);
        if (!a || RTA_PAYLOAD(a) < sizeof(T)) return std::nullopt;
        T v;
        std::memcpy(&v, RTA_DATA(a), sizeof v);
        return v;
    }
    // Makes a deep copy, so the result may outlive the message.
    QByteArray bytes(std::size_t t) const {
        const rtattr* a = get(t);
        if (!a) return {};
        return QByteArray(static_cast<const char*>(RTA_DATA(a)), static_cast<int>(RTA_PAYLOAD(a)));
    }
    // Kernel strings usually include their terminator: the 5 bytes of "eth0" with its NUL give the
    // 4-character text. Without a NUL the whole payload is used.
    QString text(std::size_t t) const {
        QByteArray b = bytes(t);
        const int nul = b.indexOf('\0');
        if (nul >= 0) b.truncate(nul);
        return QString::fromUtf8(b);
    }
};

std::optional<std::uint32_t> ipv4_attr(const Attrs& a, std::size_t t) {
    auto v = a.value<std::uint32_t>(t);
    if (!v) return std::nullopt;
    return ntohl(*v);
}

// m must hold a complete ifinfomsg, since the fixed body is read before any attribute.
Link parse_link(const nlmsghdr* m) {
    const auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(m));
    Attrs a(IFLA_RTA(ifi), static_cast<int>(IFLA_PAYLOAD(m)), IFLA_MAX);
    Link l;
    l.index = ifi->ifi_index;
    l.type = ifi->ifi_type;
    l.flags = ifi->ifi_flags;
    l.name = a.text(IFLA_IFNAME);
    l.operstate = a.value<std::uint8_t>(IFLA_OPERSTATE).value_or(IF_OPER_UNKNOWN);
    l.address = a.bytes(IFLA_ADDRESS);
    // Link info is a nested attribute list with its own type numbers, hence the second Attrs with
    // its own maximum. Links without it keep the default kind.
    if (const rtattr* info = a.get(IFLA_LINKINFO)) {
        Attrs li(static_cast<const rtattr*>(RTA_DATA(info)), static_cast<int>(RTA_PAYLOAD(info)), IFLA_INFO_MAX);
        l.kind = li.text(IFLA_INFO_KIND);
    }
    return l;
}

// Converts kernel clock ticks: at 100 ticks per second, 250 ticks are 2500 ms. The value is
// widened before the multiplication, which would overflow 32 bits from 4294968 ticks on.
milliseconds ticks_to_ms(std::uint32_t ticks) {
    // Read once, on first use. The fallback of 100 also keeps the divisor from being zero or
    // negative.
    static const long hz = [] {
        const long v = ::sysconf(_SC_CLK_TCK);
        return v > 0 ? v : 100;
    }();
    return milliseconds(static_cast<std::int64_t>(ticks) * 1000 / hz);
}

// m must hold a complete ndmsg, because the attribute length is an unsigned subtraction that would
// wrap on a shorter message. The ages keep their defaults when the kernel sends no cache info.
Neighbour parse_neighbour(const nlmsghdr* m) {
    const auto* nd = static_cast<const ndmsg*>(NLMSG_DATA(m));
    // The attributes start right after the 12-byte ndmsg. Their length is what remains after
    // header and body: a 76-byte message leaves 76 - 28 = 48.
    Attrs a(reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(nd) + NLMSG_ALIGN(sizeof(ndmsg))),
            static_cast<int>(m->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg))), NDA_MAX);
    Neighbour n;
    n.state = nd->ndm_state;
    n.lladdr = a.bytes(NDA_LLADDR);
    // The kernel gives these as ticks elapsed since each event, not as points in time.
    if (auto ci = a.value<nda_cacheinfo>(NDA_CACHEINFO)) {
        n.confirmed_age = ticks_to_ms(ci->ndm_confirmed);
        n.used_age = ticks_to_ms(ci->ndm_used);
        n.updated_age = ticks_to_ms(ci->ndm_updated);
    }
    return n;
}

bool neighbour_matches(const nlmsghdr* m, int index, std::uint32_t dst) {
    if (m->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) return false;
    const auto* nd = static_cast<const ndmsg*>(NLMSG_DATA(m));
    if (nd->ndm_family != AF_INET || nd->ndm_ifindex != index) return false;
    Attrs a(reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(nd) + NLMSG_ALIGN(sizeof(ndmsg))),
            static_cast<int>(m->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg))), NDA_MAX);
    // An absent destination is nullopt, which compares unequal to any address.
    return ipv4_attr(a, NDA_DST) == dst;
}

}  // namespace

std::vector<Link> links() {
    ifinfomsg body{};
    body.ifi_family = AF_UNSPEC;
    Request req(RTM_GETLINK, NLM_F_DUMP, &body, sizeof body);
    std::vector<Link> out;
    for (const auto& m : transact(req, true)) out.push_back(parse_link(reinterpret_cast<const nlmsghdr*>(m.data())));
    return out;
}

std::optional<Link> link(int index) {
    ifinfomsg body{};
    body.ifi_family = AF_UNSPEC;
    body.ifi_index = index;
    Request req(RTM_GETLINK, 0, &body, sizeof body);
    int err = 0;
    auto msgs = transact(req, false, &err);
    if (msgs.empty()) {
        // An empty reply with err 0 is a bare acknowledgement and counts as "no such link", like
        // the two not-found codes.
        if (err == ENODEV || err == ENOENT || err == 0) return std::nullopt;
        throw std::system_error(err, std::generic_category(), "netlink link");
    }
    return parse_link(reinterpret_cast<const nlmsghdr*>(msgs.front().data()));
}

std::vector<Address> ipv4_addresses() {
    ifaddrmsg body{};
    body.ifa_family = AF_INET;
    Request req(RTM_GETADDR, NLM_F_DUMP, &body, sizeof body);
    std::vector<Address> out;
    for (const auto& raw : transact(req, true)) {
        const auto* m = reinterpret_cast<const nlmsghdr*>(raw.data());
        const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(m));
        if (ifa->ifa_family != AF_INET) continue;
        Attrs a(IFA_RTA(ifa), static_cast<int>(IFA_PAYLOAD(m)), IFA_MAX);
        Address addr;
        addr.index = static_cast<int>(ifa->ifa_index);
        addr.prefix_len = ifa->ifa_prefixlen;
        // The header field has 8 bits, so flags above 0xFF appear only in the 32-bit attribute,
        // which is preferred when present.
        addr.flags = a.value<std::uint32_t>(IFA_FLAGS).value_or(ifa->ifa_flags);
        auto local = ipv4_attr(a, IFA_LOCAL);
        // On point-to-point links IFA_ADDRESS is the peer's address, so it serves only as a
        // fallback when IFA_LOCAL is absent.
        if (!local) local = ipv4_attr(a, IFA_ADDRESS);
        if (!local) continue;
        addr.address = *local;
        // The valid lifetime is in seconds, with 0xFFFFFFFF meaning that the address does not
        // expire.
        if (auto ci = a.value<ifa_cacheinfo>(IFA_CACHEINFO)) {
            addr.has_cacheinfo = true;
            addr.valid_lft = ci->ifa_valid;
        }
        addr.label = a.text(IFA_LABEL);
        out.push_back(addr);
    }
    return out;
}

std::vector<Route> ipv4_routes() {
    rtmsg body{};
    body.rtm_family = AF_INET;
    Request req(RTM_GETROUTE, NLM_F_DUMP, &body, sizeof body);
    std::vector<Route> out;
    for (const auto& raw : transact(req, true)) {
        const auto* m = reinterpret_cast<const nlmsghdr*>(raw.data());
        const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(m));
        if (rt->rtm_family != AF_INET) continue;
        Attrs a(RTM_RTA(rt), static_cast<int>(RTM_PAYLOAD(m)), RTA_MAX);
        Route r;
        // rtm_table has 8 bits; table numbers above 255 are carried in full only by RTA_TABLE.
        r.table = static_cast<int>(a.value<std::uint32_t>(RTA_TABLE).value_or(rt->rtm_table));
        // Leaves out the local table, with its broadcast and host entries, and any policy routing
        // tables.
        if (r.table != RT_TABLE_MAIN) continue;
        r.type = rt->rtm_type;
        r.dst_len = rt->rtm_dst_len;
        // A default route has no RTA_DST and comes out as dst 0 with dst_len 0.
        r.dst = ipv4_attr(a, RTA_DST).value_or(0);
        r.priority = a.value<std::uint32_t>(RTA_PRIORITY).value_or(0);
        // A multipath route packs its next hops into one attribute, each with its own interface
        // and attribute list; other routes give exactly one hop.
        if (const rtattr* mp = a.get(RTA_MULTIPATH)) {
            int len = static_cast<int>(RTA_PAYLOAD(mp));
            // len must shrink before nh advances, because the subtraction uses the length of the
            // current hop.
            for (auto* nh = static_cast<const rtnexthop*>(RTA_DATA(mp)); RTNH_OK(nh, len);
                 len -= NLMSG_ALIGN(nh->rtnh_len), nh = RTNH_NEXT(nh)) {
                Attrs na(RTNH_DATA(nh), static_cast<int>(nh->rtnh_len - sizeof(rtnexthop)), RTA_MAX);
                r.hops.push_back({nh->rtnh_ifindex, ipv4_attr(na, RTA_GATEWAY)});
            }
        } else {
            // Interface 0 means that the route names none, as with a blackhole route.
            r.hops.push_back({static_cast<int>(a.value<std::uint32_t>(RTA_OIF).value_or(0)), ipv4_attr(a, RTA_GATEWAY)});
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Asks the kernel to do a real route lookup for one address, policy rules included, rather than
// searching the table here. A prefix length of 32 marks dst as a single host.
std::optional<RouteLookup> route_to(std::uint32_t dst) {
    rtmsg body{};
    body.rtm_family = AF_INET;
    body.rtm_dst_len = 32;
    Request req(RTM_GETROUTE, 0, &body, sizeof body);
    const std::uint32_t be = htonl(dst);
    req.add_attr(RTA_DST, &be, sizeof be);
    int err = 0;
    auto msgs = transact(req, false, &err);
    if (msgs.empty()) {
        // These codes are routing answers and not failures: unreachable, blackhole and prohibit
        // routes report themselves as EHOSTUNREACH, EINVAL and EACCES.
        if (err == ENETUNREACH || err == EHOSTUNREACH || err == ENOENT || err == EINVAL || err == EACCES ||
            err == EPERM || err == 0)
            return std::nullopt;
        throw std::system_error(err, std::generic_category(), "netlink route");
    }
    const auto* m = reinterpret_cast<const nlmsghdr*>(msgs.front().data());
    const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(m));
    Attrs a(RTM_RTA(rt), static_cast<int>(RTM_PAYLOAD(m)), RTA_MAX);
    RouteLookup r;
    r.type = rt->rtm_type;
    r.oif = static_cast<int>(a.value<std::uint32_t>(RTA_OIF).value_or(0));
    r.gateway = ipv4_attr(a, RTA_GATEWAY);
    return r;
}

// Looks up one entry by interface and address; nullopt means that the kernel has no entry for the
// pair.
std::optional<Neighbour> neighbour(int index, std::uint32_t dst) {
    ndmsg body{};
    body.ndm_family = AF_INET;
    body.ndm_ifindex = index;
    Request req(RTM_GETNEIGH, 0, &body, sizeof body);
    const std::uint32_t be = htonl(dst);
    req.add_attr(NDA_DST, &be, sizeof be);
    int err = 0;
    auto msgs = transact(req, false, &err);
    if (msgs.empty()) {
        if (err == ENOENT || err == 0) return std::nullopt;
        throw std::system_error(err, std::generic_category(), "netlink neighbour");
    }
    return parse_neighbour(reinterpret_cast<const nlmsghdr*>(msgs.front().data()));
}

std::vector<std::pair<NeighbourKey, Neighbour>> neighbours() {
    ndmsg body{};
    body.ndm_family = AF_INET;
    Request req(RTM_GETNEIGH, NLM_F_DUMP, &body, sizeof body);
    std::vector<std::pair<NeighbourKey, Neighbour>> out;
    for (const auto& raw : transact(req, true)) {
        const auto* m = reinterpret_cast<const nlmsghdr*>(raw.data());
        // Must come before the body is read and before parse_neighbour, which relies on this
        // length.
        if (m->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) continue;
        const auto* nd = static_cast<const ndmsg*>(NLMSG_DATA(m));
        if (nd->ndm_family != AF_INET) continue;
        Attrs a(reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(nd) + NLMSG_ALIGN(sizeof(ndmsg))),
                static_cast<int>(m->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg))), NDA_MAX);
        const auto dst = ipv4_attr(a, NDA_DST);
        // Without a destination there is no key to file the entry under.
        if (!dst) continue;
        out.emplace_back(NeighbourKey{nd->ndm_ifindex, *dst}, parse_neighbour(m));
    }
    return out;
}

// Subscribes at once. Construct the object before triggering the change to wait for: events from
// then on queue in the socket until wait_for reads them.
NeighbourEvents::NeighbourEvents() : _fd(open_socket(RTMGRP_NEIGH)) {}

NeighbourEvents::~NeighbourEvents() {
    if (_fd >= 0) ::close(_fd);
}

// Returns the first queued or new event for this interface and address, or nullopt at the timeout.
// Other neighbours' events are consumed and dropped, and do not extend the deadline.
std::optional<Neighbour> NeighbourEvents::wait_for(int index, std::uint32_t dst, milliseconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{_fd, POLLIN, 0};
        // The cast above rounds down, so one is added: with 4.7 ms left, poll waits 5 ms instead
        // of waking early.
        const int pr = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (pr == 0) return std::nullopt;
        if (pr < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "netlink poll");
        }
        const ssize_t n = ::recv(_fd, buf.data(), buf.size(), 0);
        if (n < 0) {
            if (errno == EINTR || errno == ENOBUFS) continue;  // overrun: keep waiting, the caller re-reads
            throw std::system_error(errno, std::generic_category(), "netlink recv");
        }
        int len = static_cast<int>(n);
        for (auto* m = reinterpret_cast<nlmsghdr*>(buf.data()); nl_ok(m, len); m = NLMSG_NEXT(m, len)) {
            if (m->nlmsg_type != RTM_NEWNEIGH && m->nlmsg_type != RTM_DELNEIGH) continue;
            if (!neighbour_matches(m, index, dst)) continue;
            Neighbour nb = parse_neighbour(m);
            // A delete message can still carry the entry's last state; zero keeps it from looking
            // usable.
            if (m->nlmsg_type == RTM_DELNEIGH) nb.state = 0;
            return nb;
        }
    }
}

}  // namespace kestrovan::scan::netlink
