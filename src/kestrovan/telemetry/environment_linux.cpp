// Linux: not Windows, so no build number; the user's locale comes from the
// locale variables that decide the messages language.
#include <cstdlib>

#include "kestrovan/telemetry/environment.h"

namespace kestrovan::telemetry::platform {

std::optional<long> windows_build() { return std::nullopt; }

// The first non-empty of LC_ALL, LC_MESSAGES and LANG, cut at "." and "@",
// with "-" for "_". "C" and "POSIX" name no language: absent.
std::optional<QString> user_locale_name() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (!value || !*value) continue;
        return language_region(QString::fromLocal8Bit(value));
    }
    return std::nullopt;
}

}  // namespace kestrovan::telemetry::platform
