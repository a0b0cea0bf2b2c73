// Which local adapter faces a given LAN address: multicast queries about a host
// must leave through the adapter whose subnet holds it, not the default route.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrovan::scan {

struct LocalSubnet {
    std::uint32_t address = 0;  // host byte order
    std::uint32_t netmask = 0;  // host byte order
};

// The address of the most specific subnet that holds `target` (host byte
// order), or none. Pure.
std::optional<std::uint32_t> choose_source_address(std::uint32_t target, const std::vector<LocalSubnet>& subnets);

// The IPv4 subnets of the host's up adapters (list_adapters). Empty on failure.
std::vector<LocalSubnet> local_ipv4_subnets();

}  // namespace kestrovan::scan
