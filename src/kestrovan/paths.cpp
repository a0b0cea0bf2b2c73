#include "kestrovan/paths.h"

namespace kestrovan {

QString join_path(const QString& base, const QString& name) {
    if (base.isEmpty()) return name;
    if (base.endsWith(QLatin1Char('/'))) return base + name;
    return base + QLatin1Char('/') + name;
}

}  // namespace kestrovan
