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
        QString name = QString::fromLocal8Bit(value);
        for (const QChar stop : {QLatin1Char('.'), QLatin1Char('@')}) {
            const qsizetype at = name.indexOf(stop);
            if (at >= 0) name.truncate(at);
        }
        if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) return std::nullopt;
        return name.replace(QLatin1Char('_'), QLatin1Char('-'));
    }
    return std::nullopt;
}

}  // namespace kestrovan::telemetry::platform
