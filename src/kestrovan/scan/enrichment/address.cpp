#include "kestrovan/scan/enrichment/address.h"

namespace kestrovan::scan {

std::optional<std::array<std::uint8_t, 4>> parse_ipv4_text(const QString& ip) {
    std::array<std::uint8_t, 4> out{};
    const auto parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        const QString& p = parts[i];
        if (p.isEmpty() || p.size() > 3) return std::nullopt;
        if (p.size() > 1 && p[0] == QLatin1Char('0')) return std::nullopt;
        int value = 0;
        for (QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255) return std::nullopt;
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    }
    return out;
}

}  // namespace kestrovan::scan
