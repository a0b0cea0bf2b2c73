/*
 * Joins path parts with a forward slash and derives the shipped folders from executable_dir().
 */
#include "kestrovan/paths.h"

namespace kestrovan {

QString join_path(const QString& base, const QString& name) {
    // Returning the name alone keeps the result relative instead of rooting it at "/".
    if (base.isEmpty()) return name;
    if (base.endsWith(QLatin1Char('/'))) return base + name;
    return base + QLatin1Char('/') + name;
}

QString bundled_data_dir() { return join_path(executable_dir(), QStringLiteral("data")); }

QString ui_assets_dir() { return join_path(executable_dir(), QStringLiteral("kestrovan/ui/assets")); }

}  // namespace kestrovan
