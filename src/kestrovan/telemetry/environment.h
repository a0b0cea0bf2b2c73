// The only machine facts a telemetry payload carries: the app version, the OS
// name with its major version, and the user's locale tag. Nothing is cached
// and nothing throws.
//
// Pure apart from the platform queries; any thread.
#pragma once

#include <optional>

#include <QString>

namespace kestrovan::telemetry {

inline constexpr long WINDOWS_11_FIRST_BUILD = 22000;
inline constexpr int LOCALE_NAME_CHARS = 85;
inline const QString FALLBACK_LOCALE = QStringLiteral("en");

QString app_version();
// "Windows 11", "Windows 10" or "unknown".
QString os_label();
// "win11", "win10" or "other".
QString os_slug();
// The user's locale as a language-region tag ("en-US"), else the process
// locale's language part with "-" for "_", else "en".
QString locale_tag();

// The label of a Windows build number; absent (not Windows, or the query
// failed) gives "unknown".
QString os_label_for_build(std::optional<long> build);
// The slug of an OS label.
QString os_slug_for_label(const QString& label);
// Steps after the OS call: the user's locale name when present and not empty,
// else `process_locale` (a C runtime locale name, may be null) cut at "." and
// "@" with "-" for "_"; "C", "POSIX" or nothing give "en".
QString locale_tag_from(const std::optional<QString>& user_locale, const char* process_locale);

// A C runtime locale name ("fr_CA.UTF-8@euro") cut at "." and "@" with "-"
// for "_"; absent for "C", "POSIX" and the empty name.
std::optional<QString> language_region(const QString& runtime_name);

namespace platform {
// The running Windows' build number (0 when the version record has none);
// absent when the query fails or the OS is not Windows.
std::optional<long> windows_build();
// The user's default locale name as the OS gives it, absent when it gives none.
std::optional<QString> user_locale_name();
}  // namespace platform

}  // namespace kestrovan::telemetry
