#include "kestrovan/scan/enrichment/outbound.h"

#include <bit>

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

}  // namespace kestrovan::scan
