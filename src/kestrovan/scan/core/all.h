// The scan engine's core module: records exchanged by the tiers, the OS ping,
// the discovery tiers and the run_scan pipeline.
#pragma once

#include "kestrovan/scan/core/fallback_tiers.h"
#include "kestrovan/scan/core/ping.h"
#include "kestrovan/scan/core/pipeline.h"
#include "kestrovan/scan/core/sendarp_tier.h"
#include "kestrovan/scan/core/types.h"
