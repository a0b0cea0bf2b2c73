// Build constants: fixed when the program is built, never read from the
// network or the settings.
#pragma once

#include "kestrovan/build_config.h"

namespace kestrovan::config {

// Whether the scan page builds the teaser banner of a coming paid edition.
inline constexpr bool SHOW_PRO_BANNER = build::SHOW_PRO_BANNER;
// Whether each telemetry channel is built into this release; a channel whose
// constant is false never sends.
inline constexpr bool TELEMETRY_UPDATE_CHANNEL = build::TELEMETRY_UPDATE_CHANNEL;
inline constexpr bool TELEMETRY_CRASH_CHANNEL = build::TELEMETRY_CRASH_CHANNEL;
inline constexpr bool TELEMETRY_ANALYTICS_CHANNEL = build::TELEMETRY_ANALYTICS_CHANNEL;

// The address the toolkit's reachability check pings for its Internet step: a
// public DNS resolver that answers ping.
inline constexpr const char* TOOLKIT_INET_PROBE_ADDRESS = build::TOOLKIT_INET_PROBE_ADDRESS;

}  // namespace kestrovan::config
