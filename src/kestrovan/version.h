// The program's version text: the one source for every place that shows or
// sends it.
#pragma once

#include <QString>

#include "kestrovan/build_config.h"

namespace kestrovan {

inline constexpr const char* APP_VERSION = build::VERSION;

// "1.0.2" (fixed at build time).
QString app_version();

}  // namespace kestrovan
