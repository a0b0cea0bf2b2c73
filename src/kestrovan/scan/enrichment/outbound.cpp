#include "kestrovan/scan/enrichment/outbound.h"

#include <bit>

#include <QStringList>

#include "kestrovan/scan/adapters.h"
#include "kestrovan/scan/enrichment/address.h"

namespace kestrovan::scan {

std::optional<std::uint32_t> choose_source_address(std::uint32_t target, const std::vector<LocalSubnet>& subnets) {
    std::optional<std::uint32_t> best;
    int best_len = -1;
    for (const auto& s : subnets) {
        if ((s.address & s.netmask) != (target & s.netmask)) continue;
        const int len = std::popcount(s.netmask);
        if (len > best_len) {
            best_len = len;
            best = s.address;
        }
    }
    return best;
}

std::vector<LocalSubnet> local_ipv4_subnets() {
    auto to_uint = [](const QString& text) -> std::optional<std::uint32_t> {
        const auto o = parse_ipv4_text(text);
        if (!o) return std::nullopt;
        return static_cast<std::uint32_t>((*o)[0]) << 24 | static_cast<std::uint32_t>((*o)[1]) << 16 |
               static_cast<std::uint32_t>((*o)[2]) << 8 | (*o)[3];
    };
    std::vector<LocalSubnet> out;
    for (const Adapter& a : list_adapters()) {
        const auto address = to_uint(a.ip);
        const auto netmask = to_uint(a.netmask);
        if (address && netmask) out.push_back({*address, *netmask});
    }
    return out;
}

}  // namespace kestrovan::scan
