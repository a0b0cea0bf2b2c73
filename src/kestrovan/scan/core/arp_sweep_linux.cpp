// Linux: the raw sweep goes out through libpcap on the interface that holds the
// route to the subnet; the route is asked with a connected UDP socket (which
// sends nothing) and the interface's MAC comes from getifaddrs.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pcap/pcap.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "kestrovan/scan/core/arp_sweep.h"
#include "kestrovan/scan/core/fallback_tiers.h"
#include "kestrovan/scan/subnet.h"

namespace kestrovan::scan {

namespace {

using namespace std::chrono_literals;

// The wait applies to each pass, so with one retry a subnet with silent addresses takes about 6 s
// plus the sending time.
constexpr auto SWEEP_WAIT = 3000ms;
constexpr int SWEEP_RETRIES = 1;

std::string ipv4_string(std::uint32_t ip) {
    in_addr a{htonl(ip)};
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// The interface and source address the kernel would use to reach `target`.
arp_sweep::Source route_source(std::uint32_t target) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(9);
    dst.sin_addr.s_addr = htonl(target);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
    // errno is saved at once because close() may overwrite it before the message is built.
    int err = errno;
    // The comma keeps both assignments under the if: getsockname runs only after a successful
    // connect, and err then describes whichever call came last.
    if (rc == 0) rc = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len), err = errno;
    ::close(fd);
    if (rc != 0) throw std::runtime_error("no route to " + ipv4_string(target) + ": " + std::strerror(err));

    arp_sweep::Source src;
    src.ip = ntohl(local.sin_addr.s_addr);
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) throw std::runtime_error(std::string("getifaddrs: ") + std::strerror(errno));
    // getifaddrs lists one entry per address family, so the name is found here through the IPv4
    // entry and the MAC by a second walk over the entries with that name.
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == local.sin_addr.s_addr) {
            src.ifname = a->ifa_name;
            break;
        }
    }
    bool have_mac = false;
    for (ifaddrs* a = list; a && !src.ifname.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || src.ifname != a->ifa_name) continue;
        auto* ll = reinterpret_cast<sockaddr_ll*>(a->ifa_addr);
        // Loopback and tunnel devices fail this test, leave have_mac false and end in the
        // exception below.
        if (ll->sll_hatype == ARPHRD_ETHER && ll->sll_halen == 6) {
            std::memcpy(src.mac.data(), ll->sll_addr, 6);
            have_mac = true;
        }
    }
    ::freeifaddrs(list);
    // Tested after the list has been freed, so throwing here does not leak it.
    if (src.ifname.empty() || !have_mac)
        throw std::runtime_error("no Ethernet interface routes " + ipv4_string(target) +
                                 (src.ifname.empty() ? std::string() : " (route via " + src.ifname + ")"));
    return src;
}

// Owns one capture handle that both sends and receives. The constructor either leaves it active,
// filtered and non-blocking, or closes it and throws.
class PcapLink final : public arp_sweep::Link {
public:
    explicit PcapLink(const std::string& ifname) {
        char err[PCAP_ERRBUF_SIZE] = {};
        // The settings below must come between pcap_create and pcap_activate, since libpcap
        // refuses them on an active handle. Immediate mode delivers each frame as it arrives
        // instead of holding it back in a buffer.
        _p = ::pcap_create(ifname.c_str(), err);
        if (!_p) throw std::runtime_error(std::string("pcap_create: ") + err);
        ::pcap_set_snaplen(_p, 128);
        ::pcap_set_promisc(_p, 0);
        ::pcap_set_immediate_mode(_p, 1);
        ::pcap_set_timeout(_p, 10);
        int rc = ::pcap_activate(_p);
        // Positive codes are warnings with the capture running, so only negative ones are errors.
        if (rc < 0) fail("cannot capture on " + ifname + ": " + status_text(rc));
        // parse_reply expects a 14-byte Ethernet header; any other link type would shift every
        // field it reads.
        if (::pcap_datalink(_p) != DLT_EN10MB) fail(ifname + " is not an Ethernet device");
        bpf_program prog{};
        // The filter lets through requests as well as replies, so parse_reply still has to check
        // the opcode.
        if (::pcap_compile(_p, &prog, "arp", 1, PCAP_NETMASK_UNKNOWN) != 0) fail(::pcap_geterr(_p));
        rc = ::pcap_setfilter(_p, &prog);
        ::pcap_freecode(&prog);
        if (rc != 0) fail(::pcap_geterr(_p));
        // In non-blocking mode pcap_dispatch returns when nothing is queued; the waiting is left
        // to poll() in receive(), which can keep to the deadline.
        if (::pcap_setnonblock(_p, 1, err) != 0) fail(err);
        _fd = ::pcap_get_selectable_fd(_p);
        if (_fd < 0) fail("no selectable descriptor for " + ifname);
    }
    ~PcapLink() override {
        if (_p) ::pcap_close(_p);
    }
    PcapLink(const PcapLink&) = delete;
    PcapLink& operator=(const PcapLink&) = delete;

    void send(const arp_sweep::Frame& frame) override {
        if (::pcap_inject(_p, frame.data(), frame.size()) < 0)
            throw std::runtime_error(std::string("send failed: ") + ::pcap_geterr(_p));
    }

    void receive(std::chrono::steady_clock::time_point deadline,
                 const std::function<bool(const std::uint8_t*, std::size_t)>& on_frame) override {
        struct Ctx {
            const std::function<bool(const std::uint8_t*, std::size_t)>* fn;
            bool more = true;
        } ctx{&on_frame};
        auto handler = [](u_char* user, const pcap_pkthdr* h, const u_char* bytes) {
            auto* c = reinterpret_cast<Ctx*>(user);
            // One pcap_dispatch call may deliver several frames. Once on_frame has returned false,
            // this flag keeps the rest of the batch from reaching it.
            if (c->more) c->more = (*c->fn)(bytes, h->caplen);
        };
        while (ctx.more) {
            // Drain what is queued before looking at the clock.
            int n = ::pcap_dispatch(_p, -1, handler, reinterpret_cast<u_char*>(&ctx));
            if (n < 0) throw std::runtime_error(std::string("capture failed: ") + ::pcap_geterr(_p));
            if (!ctx.more) break;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd pfd{_fd, POLLIN, 0};
            // The time left was cut down to whole milliseconds, so one is added to avoid waking
            // just short of the deadline. The cap makes the loop look again at least every 100 ms:
            // 2999 ms left polls for 100, 40 ms left for 41. An interrupted poll simply goes round
            // again.
            int prc = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count() + 1, 100)));
            if (prc < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
    }

private:
    // A constructor that throws never has its destructor run, so the handle must be closed here.
    // The message is already a std::string, so text taken from pcap_geterr outlives the handle.
    [[noreturn]] void fail(const std::string& what) {
        std::string text = what;
        ::pcap_close(_p);
        _p = nullptr;
        throw std::runtime_error(text);
    }
    std::string status_text(int rc) {
        std::string base = ::pcap_statustostr(rc);
        // For these codes the handle may hold a more specific text, which is appended in brackets.
        // It has to be read before fail() closes the handle.
        if (rc == PCAP_ERROR || rc == PCAP_ERROR_PERM_DENIED || rc == PCAP_ERROR_NO_SUCH_DEVICE) {
            std::string detail = ::pcap_geterr(_p);
            if (!detail.empty()) return base + " (" + detail + ")";
        }
        return base;
    }

    pcap_t* _p = nullptr;
    int _fd = -1;
};

}  // namespace

std::vector<SweepAnswer> _arp_sweep_sync(const QString& subnet) {
    hosts_in_subnet(subnet);  // the same size limit as every scan: nothing above /20
    Ipv4Network net = parse_subnet(subnet);
    std::uint32_t first = net.network;
    std::uint32_t last = net.broadcast();
    // Route by the first host address: the network address itself may be the
    // broadcast-like all-zeros host that a connect() refuses.
    std::uint32_t probe = net.prefix_len >= 31 ? first : first + 1;
    arp_sweep::Source src = route_source(probe);

    std::vector<std::uint32_t> targets;
    targets.reserve(static_cast<std::size_t>(last - first) + 1);
    for (std::uint64_t a = first; a <= last; ++a) targets.push_back(static_cast<std::uint32_t>(a));

    // Opened only once the route has given the interface name; the destructor closes the capture
    // on return and also when the sweep throws.
    PcapLink link(src.ifname);
    return arp_sweep::run(link, src, targets, SWEEP_WAIT, SWEEP_RETRIES);
}

}  // namespace kestrovan::scan
