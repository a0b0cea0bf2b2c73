// Waiting for a free descriptor on the scan's task loop (see descriptors.h).
#pragma once

#include <system_error>

#include "kestrovan/scan/descriptors.h"
#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

// As open_waiting_for_descriptor_blocking, but suspends the calling task
// between attempts instead of blocking the loop.
Task<std::error_code> open_waiting_for_descriptor(OpenAttempt open);

}  // namespace kestrovan::scan
