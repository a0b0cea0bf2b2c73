// Shared helpers for console programs run as child processes: how they are
// started and how their output is decoded, and the latency parser for ping
// output. Everything here is safe to call from any thread.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace kestrovan {

// Process-creation flags for console children; no such flag exists here.
inline constexpr unsigned NO_WINDOW = 0;

// "oem" when the codec layer knows a codec of that name, else absent.
std::optional<QString> _resolve_console_encoding();
// Worked out once, at load, by _resolve_console_encoding and never probed again.
extern const std::optional<QString> CONSOLE_ENCODING;
// Undecodable bytes become U+FFFD: decoding console output never fails.
inline const QString CONSOLE_ERRORS = QStringLiteral("replace");

// Decodes a console child's output with CONSOLE_ENCODING, or UTF-8 when that
// is absent, replacing what cannot be decoded.
QString decode_console_output(const QByteArray& bytes);

// The first round-trip time "<number> ms" in ping output, in milliseconds;
// absent when there is none. Never throws.
std::optional<double> parse_ping_latency_ms(const std::optional<QString>& output);

}  // namespace kestrovan
