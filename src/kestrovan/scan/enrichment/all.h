// Device enrichment: reference data, vendor look-up, classification, host names,
// the quick port check and the per-host enrichment pipeline.
#pragma once

#include "kestrovan/scan/enrichment/classify.h"
#include "kestrovan/scan/enrichment/fingerprints.h"
#include "kestrovan/scan/enrichment/mac.h"
#include "kestrovan/scan/enrichment/manuf.h"
#include "kestrovan/scan/enrichment/mdns.h"
#include "kestrovan/scan/enrichment/name_pool.h"
#include "kestrovan/scan/enrichment/names.h"
#include "kestrovan/scan/enrichment/netbios.h"
#include "kestrovan/scan/enrichment/pipeline.h"
#include "kestrovan/scan/enrichment/port_check.h"
#include "kestrovan/scan/enrichment/ports.h"
#include "kestrovan/scan/enrichment/reference.h"
