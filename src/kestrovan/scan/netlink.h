// A small rtnetlink client: links, IPv4 addresses, routes and neighbour
// entries, read without privileges. Linux only; every call opens its own
// socket, so calls from different threads are independent.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <compare>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

namespace kestrovan::scan::netlink {

struct Link {
    int index = 0;
    QString name;
    unsigned short type = 0;  // ARPHRD_*
    unsigned int flags = 0;   // IFF_*
    int operstate = 0;        // IF_OPER_*
    QString kind;             // IFLA_INFO_KIND ("veth", "wireguard", ...), may be empty
    QByteArray address;       // link-layer address, may be empty
};

struct Address {
    int index = 0;
    std::uint32_t address = 0;  // host order
    int prefix_len = 0;
    std::uint32_t flags = 0;          // IFA_F_*
    std::uint32_t valid_lft = 0;      // seconds; 0xFFFFFFFF = forever
    bool has_cacheinfo = false;
    QString label;
};

struct Route {
    int table = 0;
    int type = 0;
    int dst_len = 0;
    std::uint32_t dst = 0;  // host order
    std::uint32_t priority = 0;
    struct Hop {
        int oif = 0;
        std::optional<std::uint32_t> gateway;  // host order
    };
    std::vector<Hop> hops;  // one for a plain route, several for multipath
};

struct RouteLookup {
    int type = 0;  // RTN_*
    int oif = 0;
    std::optional<std::uint32_t> gateway;
};

struct Neighbour {
    std::uint16_t state = 0;  // NUD_*
    QByteArray lladdr;
    std::chrono::milliseconds confirmed_age{0};
    std::chrono::milliseconds used_age{0};
    std::chrono::milliseconds updated_age{0};
};

// Each throws std::system_error when the kernel cannot be asked.
std::vector<Link> links();
std::optional<Link> link(int index);
std::vector<Address> ipv4_addresses();
std::vector<Route> ipv4_routes();  // main table
// The route the kernel would take to `dst` (host order); absent when none.
std::optional<RouteLookup> route_to(std::uint32_t dst);
// The neighbour entry of `dst` (host order) on link `index`; absent when none.
std::optional<Neighbour> neighbour(int index, std::uint32_t dst);

// Every IPv4 neighbour entry of this network namespace, by link and address.
struct NeighbourKey {
    int index = 0;
    std::uint32_t dst = 0;  // host order
    auto operator<=>(const NeighbourKey&) const = default;
};
std::vector<std::pair<NeighbourKey, Neighbour>> neighbours();

// Neighbour-table change notifications, subscribed at construction.
class NeighbourEvents final {
public:
    NeighbourEvents();
    ~NeighbourEvents();
    NeighbourEvents(const NeighbourEvents&) = delete;
    NeighbourEvents& operator=(const NeighbourEvents&) = delete;
    // Waits up to `timeout` for a change of `dst` on `index`; absent on time-out.
    std::optional<Neighbour> wait_for(int index, std::uint32_t dst, std::chrono::milliseconds timeout);

private:
    int _fd = -1;
};

}  // namespace kestrovan::scan::netlink
