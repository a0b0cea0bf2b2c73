/*
 * Runs the three reachability steps on a pool thread and turns their results into state that GUI
 * code can read at any time. run() resets the states, announces the reset and hands a task to the
 * pool; the task's signals come back as queued calls to the _on_ slots, which store the new state
 * and then pass it on. _running spans the time from run() to done, so a second run() in between
 * does nothing.
 */
#include "kestrovan/ui/toolkit/reachability_bus.h"

#include <chrono>
#include <exception>
#include <thread>

#include <QThreadPool>

#include "kestrovan/log.h"
#include "kestrovan/scan/subnet.h"

namespace kestrovan::ui {

namespace {

const log::Logger logger("kestrovan.ui.toolkit");

const QString kIdle = QStringLiteral("idle");

// The gateway comes from the OS: only a strict IPv4 address reaches ping.
bool gw_probe(const ToolkitProbes& probes) {
    const auto gw = probes.default_gateway();
    if (!gw || gw->isEmpty() || !scan::parse_ipv4(*gw)) return false;
    return probes.ping(*gw, 2.0, nullptr).reachable;
}

// The first DNS server only; without one, whether a public name resolves.
bool dns_probe(const ToolkitProbes& probes) {
    const QStringList servers = probes.dns_servers();
    if (!servers.isEmpty()) return probes.dns_server_responds(servers.first(), 2.0);
    return probes.dns_ok(probes.config().dns_check_host, 3.0);
}

}  // namespace

namespace detail {

ReachabilityTask::ReachabilityTask(std::shared_ptr<const ToolkitProbes> probes)
    : signals(new ReachSignals), _probes(probes ? std::move(probes) : toolkit_probes()) {}

bool ReachabilityTask::_step(const QString& key, const std::function<bool()>& probe_fn) {
    using clock = std::chrono::steady_clock;
    Q_EMIT signals->started(key);
    const auto t0 = clock::now();
    bool ok = false;
    try {
        ok = probe_fn();
    } catch (const std::exception& e) {
        logger.warning("Reachability step %s failed (%s)", key, e.what());
    } catch (...) {
        logger.warning("Reachability step %s failed", key);
    }
    const auto min_visible = std::chrono::duration<double>(MIN_VISIBLE_S);
    const auto elapsed = clock::now() - t0;
    // A probe back after 0.05 s sleeps another 0.40 s here, one that took 2 s not at all. The pool
    // thread is held meanwhile.
    if (elapsed < min_visible) std::this_thread::sleep_for(min_visible - elapsed);
    Q_EMIT signals->resolved(key, ok);
    return ok;
}

void ReachabilityTask::run() {
    const ToolkitProbes& probes = *_probes;
    // All three steps always run.
    const bool gw_ok = _step(QStringLiteral("gw"), [&] { return gw_probe(probes); });
    const bool inet_ok = _step(QStringLiteral("inet"),
                              [&] { return probes.ping(probes.config().inet_address, 2.0, nullptr).reachable; });
    const bool dns_ok = _step(QStringLiteral("dns"), [&] { return dns_probe(probes); });
    Q_EMIT signals->done(gw_ok && inet_ok && dns_ok);
    // Queued behind the results on the GUI thread.
    signals->deleteLater();
}

}  // namespace detail

ReachabilityBus::ReachabilityBus(QObject* parent) : QObject(parent) {
    for (const auto& key : KEYS) _states.insert(key, kIdle);
}

void ReachabilityBus::run() {
    if (_running) return;
    // Set before run_started goes out, so a receiver that calls run() from its slot is turned
    // away.
    _running = true;
    for (const auto& key : KEYS) _states.insert(key, kIdle);
    _verdict = false;
    _has_result = false;
    // Before the task exists: every card resets before a step can arrive.
    Q_EMIT run_started();
    auto* task = new detail::ReachabilityTask;
    // Connected before start(), or the first started signal could be missed. With the bus as
    // context the slots run on its thread, and the connections end if the bus is destroyed during
    // a check.
    connect(task->signals, &detail::ReachSignals::started, this, &ReachabilityBus::_on_started);
    connect(task->signals, &detail::ReachSignals::resolved, this, &ReachabilityBus::_on_resolved);
    connect(task->signals, &detail::ReachSignals::done, this, &ReachabilityBus::_on_done);
    // The pool deletes the task after its run, so the pointer must not be used from here on.
    QThreadPool::globalInstance()->start(task);
}

void ReachabilityBus::_on_started(const QString& key) {
    _states.insert(key, QStringLiteral("wait"));
    Q_EMIT step_started(key);
}

void ReachabilityBus::_on_resolved(const QString& key, bool reachable) {
    _states.insert(key, reachable ? QStringLiteral("ok") : QStringLiteral("fail"));
    Q_EMIT step_resolved(key, reachable);
}

void ReachabilityBus::_on_done(bool all_ok) {
    // All three flags change before finished goes out, so a slot may read verdict_visible() or
    // start the next check at once.
    _verdict = all_ok;
    _has_result = true;
    _running = false;
    Q_EMIT finished(all_ok);
}

}  // namespace kestrovan::ui
