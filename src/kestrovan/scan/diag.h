// Developer scan trace: one line per enriched host on standard error, only
// while KESTROVAN_DEV is exactly "1". Called from the scan thread.
#pragma once

#include <optional>

#include <QString>

namespace kestrovan::scan {

inline constexpr const char* DEV_ENV = "KESTROVAN_DEV";

// True when KESTROVAN_DEV is set to exactly "1"; read on every call.
bool diag_enabled();

// Logs "host ip=... method=... mac=... npcap=... hostname=... source=...
// label=... via=..." at INFO on "kestrovan.scan.diag". Returns at once when the
// switch is off; never raises.
void trace_host(const QString& ip, const QString& method, const std::optional<QString>& mac,
                bool npcap_present, const QString& hostname = {},
                const std::optional<QString>& name_source = std::nullopt, const QString& classification = {},
                const std::optional<QString>& label_source = std::nullopt);

// For tests.
namespace detail {
// Whether the standard-error output has been attached.
bool trace_handler_ready();
// Detaches the output and clears the flag.
void reset_trace_handler();
}  // namespace detail

}  // namespace kestrovan::scan
