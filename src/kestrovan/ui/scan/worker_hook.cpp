/*
 * Keeps one process-wide hook in a function-local static, built on first use; installing swaps the
 * old hook out, and running skips an empty one.
 */
#include "kestrovan/ui/scan/worker_hook.h"

#include <utility>

namespace kestrovan::ui {
namespace {

ScanWorkerHook& installed() {
    static ScanWorkerHook hook;
    return hook;
}

}  // namespace

ScanWorkerHook set_scan_worker_hook(ScanWorkerHook hook) { return std::exchange(installed(), std::move(hook)); }

void run_scan_worker_hook(scan::ScanWorker& worker) {
    if (const ScanWorkerHook& hook = installed()) hook(worker);
}

}  // namespace kestrovan::ui
