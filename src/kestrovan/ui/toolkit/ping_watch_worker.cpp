/*
 * Pings one address in a loop on a thread of its own and turns each result into a sample or a lost
 * signal. cancel() only raises an atomic flag, which the loop, the ping in flight and the sleep
 * between pings read. An exception from a probe is logged and ends the loop.
 */
#include "kestrovan/ui/toolkit/ping_watch_worker.h"

#include <chrono>
#include <exception>
#include <thread>

#include "kestrovan/log.h"

namespace kestrovan::ui {

namespace {

constexpr double PING_INTERVAL_S = 1.0;  // start to earliest next start
constexpr double PING_TIMEOUT_S = 1.0;   // each ping's time-out

const log::Logger logger("kestrovan.ui.toolkit");
}  // namespace

PingWatchWorker::PingWatchWorker(const QString& ip, std::shared_ptr<const ToolkitProbes> probes)
    : signals(new PingWatchSignals),
      _ip(ip),
      _probes(probes ? std::move(probes) : toolkit_probes()),
      _signals_owner(signals) {
    setObjectName(QStringLiteral("kestrovan-pingwatch"));
}

// The join has to come before the members go: run() still reads the flag, the address, the probes
// and the carrier.
PingWatchWorker::~PingWatchWorker() {
    cancel();
    wait();
}

void PingWatchWorker::cancel() { _cancelled.store(true, std::memory_order_release); }

void PingWatchWorker::run() {
    using clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration<double>(PING_INTERVAL_S);
    const auto tick = std::chrono::duration<double>(TICK_S);
    try {
        while (!_cancelled.load(std::memory_order_acquire)) {
            const auto t0 = clock::now();
            const scan::PingResult r = _probes->ping(_ip, PING_TIMEOUT_S, &_cancelled);
            // A ping cut short by cancel() must not be reported as lost.
            if (_cancelled.load(std::memory_order_acquire)) return;
            if (r.reachable && r.latency_ms) Q_EMIT signals->sample(*r.latency_ms);
            else Q_EMIT signals->lost();
            // The second counts from the start of the ping: after a 300 ms ping this sleeps about
            // 700 ms, after one that took a full second not at all.
            while (!_cancelled.load(std::memory_order_acquire) && clock::now() - t0 < interval)
                std::this_thread::sleep_for(tick);
        }
    } catch (const std::exception& e) {
        logger.warning("Ping watch stopped (%s)", e.what());
    } catch (...) {
        logger.warning("Ping watch stopped");
    }
}

}  // namespace kestrovan::ui
