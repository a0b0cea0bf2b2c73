// Build constants: fixed when the program is built, never read from the
// network or the settings.
#pragma once

#include "kestrovan/build_config.h"

namespace kestrovan::config {

// Whether this is the Windows build: texts that name the platform, or show
// what it sends, follow it.
#ifdef _WIN32
inline constexpr bool WINDOWS_BUILD = true;
#else
inline constexpr bool WINDOWS_BUILD = false;
#endif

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

// Hosts of the update manifest, of the crash and usage endpoints and of the
// product web site: empty when the build sets none. The addresses built on them
// use a host under .invalid instead, which the transport refuses.
inline constexpr const char* UPDATE_HOST = build::UPDATE_HOST;
inline constexpr const char* TELEMETRY_HOST = build::TELEMETRY_HOST;
inline constexpr const char* WEBSITE_HOST = build::WEBSITE_HOST;
inline constexpr const char* UPDATE_URL_HOST = build::UPDATE_URL_HOST;
inline constexpr const char* TELEMETRY_URL_HOST = build::TELEMETRY_URL_HOST;
inline constexpr const char* WEBSITE_URL_HOST = build::WEBSITE_URL_HOST;

}  // namespace kestrovan::config
