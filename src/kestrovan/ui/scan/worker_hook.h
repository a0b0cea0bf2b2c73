// The seam through which tests see each scan worker the scan page makes,
// after it is connected and before it starts (to install scripted tiers with
// ScanWorker::set_overrides). The application leaves it empty.
//
// Threads: GUI thread.
#pragma once

#include <functional>

#include "kestrovan/scan/engine.h"

namespace kestrovan::ui {

using ScanWorkerHook = std::function<void(scan::ScanWorker& worker)>;

// Installs `hook` (empty: none); answers the previous one.
ScanWorkerHook set_scan_worker_hook(ScanWorkerHook hook);

// Hands `worker` to the installed hook, if any.
void run_scan_worker_hook(scan::ScanWorker& worker);

}  // namespace kestrovan::ui
