/*
 * Feeds scan workers from a script in place of the network. ScopedScanScript installs a hook that
 * gives each new worker overrides built from the current script. The three discovery functions all
 * end in run_script, which streams the hosts, holds if asked, then throws or returns the same
 * hosts. Copies of a script share its `release` and `streamed` flags, which is how a test and the
 * worker's thread signal each other.
 */
#include "support/ui/scripted_scan.h"

#include <chrono>
#include <stdexcept>

#include "kestrovan/scan/loop.h"
#include "support/threads.h"

namespace kestrovan::test {
namespace {

using namespace std::chrono_literals;

// Bounds both kinds of hold, so a test that never releases still ends.
constexpr auto IGNORED_CANCEL_LIMIT = 8s;

// The discovery tier of a script; its arguments live in the coroutine frame.
scan::Task<std::vector<scan::Discovered>> run_script(ScanScript script, scan::IsCancelled cancelled,
                                                     scan::OnHost on_host) {
    for (const scan::Discovered& host : script.hosts) on_host(host);
    // Set before the hold, so a test that sees it knows that on_host has been called for every
    // host, though the tier may not have returned.
    script.streamed->store(true);
    if (script.hold && script.ignore_cancel) {
        // Ignoring the cancel is a call that never returns to the loop, as a
        // stuck system call would: the scan's stop cannot end it either.
        wait_until([&] { return script.release->load(); }, IGNORED_CANCEL_LIMIT, 2ms);
    } else if (script.hold) {
        const auto until = std::chrono::steady_clock::now() + IGNORED_CANCEL_LIMIT;
        // Polls every 2 ms and gives the thread back to the loop in between, so other work on it
        // goes on; a release, a cancel or the limit ends the wait.
        while (!script.release->load() && std::chrono::steady_clock::now() < until && !cancelled())
            co_await scan::sleep_for(2ms);
    }
    // Comes after streaming and holding, so a failing script still delivers its hosts first, and a
    // cancelled hold throws too.
    if (script.fail) throw std::runtime_error(script.fail->toStdString());
    co_return script.hosts;
}

}  // namespace

scan::Discovered scripted_host(const QString& ip, std::optional<QString> mac, double latency_ms) {
    return scan::Discovered{ip, std::move(mac), latency_ms, 64};
}

scan::ScanWorkerOverrides scripted_overrides(const ScanScript& script) {
    scan::ScanWorkerOverrides ov;
    ov.env.get_local_ip = [] { return std::optional<QString>(QStringLiteral("10.77.0.250")); };
    ov.env.get_local_subnet = [] { return QStringLiteral("10.77.0.0/24"); };
    const bool npcap = script.npcap;
    ov.env.has_npcap = [npcap] { return npcap; };
    ov.env.local_ip_macs = [] { return scan::IpMacMap{}; };
    ov.local_macs = scan::IpMacMap{};
    // Captures the script by value, so the overrides may outlive the argument, while the copied
    // pointers still reach the same flags.
    auto tier = [script](scan::IsCancelled c, scan::OnHost h) { return run_script(script, std::move(c), std::move(h)); };
    ov.env.discover_via_sendarp = [tier](QString, scan::IsCancelled c, double, scan::OnHost h) { return tier(c, h); };
    ov.env.discover_via_arp = [tier](QString, scan::IsCancelled c, double, scan::OnHost h) { return tier(c, h); };
    ov.env.discover_via_tcp = [tier](QStringList, scan::IsCancelled c, double, scan::OnHost h) { return tier(c, h); };
    // A coroutine lambda's captures live in the lambda object, not in the coroutine frame. This
    // one has none and takes its arguments by value, so keep it that way if it ever suspends.
    ov.enrich = [](QString ip, std::optional<QString> mac, std::optional<int>,
                   std::optional<double> latency) -> scan::Task<DeviceEntry> {
        // 200.0 ms is already slow and 199.9 is not; a host without a latency counts as online.
        const bool slow = latency && *latency >= 200.0;
        DeviceEntry e(slow ? status::WARNING : status::ONLINE, ip, mac, QStringLiteral("Acme"),
                      QStringLiteral("host-") + ip.section(QLatin1Char('.'), -1), latency);
        e.ports = {80};
        co_return e;
    };
    return ov;
}

ScopedScanScript::ScopedScanScript(ScanScript script)
    : _script(std::make_shared<ScanScript>(std::move(script))), _count(std::make_shared<int>(0)) {
    // The hook shares the script object, so set() reaches the next worker while earlier ones keep
    // their copies. set() also replaces the flags: to release an earlier worker, keep its
    // `release` pointer.
    auto current = _script;
    auto count = _count;
    _previous = ui::set_scan_worker_hook([current, count](scan::ScanWorker& worker) {
        ++*count;
        worker.set_overrides(scripted_overrides(*current));
    });
}

ScopedScanScript::~ScopedScanScript() { ui::set_scan_worker_hook(std::move(_previous)); }

}  // namespace kestrovan::test
