/*
 * Wraps the version constant in a QString for its callers.
 */
#include "kestrovan/version.h"

namespace kestrovan {

QString app_version() { return QString::fromLatin1(APP_VERSION); }

}  // namespace kestrovan
