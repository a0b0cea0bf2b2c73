// Strict dotted IPv4 text, as the name look-ups accept it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

namespace kestrovan::scan {

// Four decimal octets 0..255 joined by dots, no leading zeros, nothing else.
// Pure; any other text (IPv6 included) gives none.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4_text(const QString& ip);

}  // namespace kestrovan::scan
