// Scripted scans for the scan page's tests: every seam of the worker that
// could touch the network is replaced, so nothing leaves the process. Install
// with `ScopedScanScript`, which puts the script on each worker the page makes.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "kestrovan/scan/engine.h"
#include "kestrovan/ui/scan/worker_hook.h"

namespace kestrovan::test {

struct ScanScript {
    std::vector<scan::Discovered> hosts;  // streamed in order by the discovery tier
    std::optional<QString> fail;          // the tier then raises this text
    bool hold = false;                    // after streaming, wait for a cancel (or the release)
    bool ignore_cancel = false;           // the hold blocks the scan's thread: release or 8 s end it
    bool npcap = true;                    // the packet driver is present
    // Ends a hold at once (shared with the worker thread).
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    // Set on the worker thread once every host was streamed.
    std::shared_ptr<std::atomic<bool>> streamed = std::make_shared<std::atomic<bool>>(false);
};

// A host of the script: the given address, MAC and latency, TTL 64.
scan::Discovered scripted_host(const QString& ip, std::optional<QString> mac, double latency_ms = 1.5);

// Overrides that run `script` for whichever discovery mode the worker picked;
// the enrichment answers at once with vendor "Acme", host name "host-<last
// octet>", port 80 and the status "warning" from 200 ms on, else "online". Local facilities: 10.77.0.250 on 10.77.0.0/24.
scan::ScanWorkerOverrides scripted_overrides(const ScanScript& script);

// Installs the script for every worker the scan page makes in this scope
// (the latest `set()` applies to the next worker) and counts them.
class ScopedScanScript final {
public:
    explicit ScopedScanScript(ScanScript script = {});
    ~ScopedScanScript();
    ScopedScanScript(const ScopedScanScript&) = delete;
    ScopedScanScript& operator=(const ScopedScanScript&) = delete;

    void set(ScanScript script) { *_script = std::move(script); }
    ScanScript& script() { return *_script; }
    int workers() const { return *_count; }

private:
    std::shared_ptr<ScanScript> _script;
    std::shared_ptr<int> _count;
    ui::ScanWorkerHook _previous;
};

}  // namespace kestrovan::test
