// Telemetry service and the process instance.
#include "kestrovan/telemetry/service.h"

#include <cxxabi.h>

#include <mutex>

#include "kestrovan/slot_guard.h"
#include "kestrovan/telemetry/crash.h"

namespace kestrovan::telemetry {

namespace {

// Runs `fn` and contains its errors; a thread cancellation passes through.
template <typename F>
void _safe(F&& fn) {
    try {
        fn();
    } catch (const abi::__forced_unwind&) {
        // glibc cancels a thread by unwinding it with this exception; a catch (...) that swallowed
        // it would abort the process.
        throw;
    } catch (...) {
    }
}

// After the join limit, how long shutdown() lets the worker end once sealed.
constexpr std::chrono::milliseconds SEALED_JOIN{500};

std::mutex g_instance_lock;
std::shared_ptr<TelemetryService> g_instance;

}  // namespace

TelemetryService::TelemetryService() : TelemetryService(Options{}) {}

TelemetryService::TelemetryService(Options options) : _p(std::make_shared<Parts>()) {
    _p->consent = std::make_shared<Consent>(std::move(options.settings));
    _p->store_injected = std::move(options.store);
    _p->transport = options.transport ? std::move(options.transport)
                                      : std::make_shared<Transport>(Transport::Options{.http = std::move(options.http)});
    _p->fetch_json = std::move(options.fetch_json);
    _p->endpoints = std::move(options.endpoints);
}

// Opening can throw, in which case store_lazy stays null and the next call tries again. The test
// and the assignment are not locked, so calls must come from one thread.
std::shared_ptr<TelemetryStore> TelemetryService::_store() {
    if (_p->store_injected) return _p->store_injected;
    if (!_p->store_lazy) _p->store_lazy = std::make_shared<TelemetryStore>();
    return _p->store_lazy;
}

std::shared_ptr<TelemetryStore> TelemetryService::_store_or_none() const {
    return _p->store_injected ? _p->store_injected : _p->store_lazy;
}

bool TelemetryService::should_show_disclosure() {
    // A forced preview wins even while telemetry is inactive or the disclosure was completed.
    if (preview_forced()) return true;
    return telemetry_active() && !_p->consent->disclosure_completed();
}

void TelemetryService::mark_disclosure_completed() { _p->consent->mark_disclosure_completed(); }

bool TelemetryService::is_enabled(const QString& channel) { return _p->consent->is_enabled(channel); }

void TelemetryService::set_enabled(const QString& channel, bool enabled) {
    _p->consent->set_enabled(channel, enabled);
    if (channel != ANALYTICS || enabled) return;
    // Only a spool already open is purged; none is opened for it.
    if (const std::shared_ptr<TelemetryStore> store = _store_or_none()) {
        // The switch has already been changed at this point, so a failing purge neither undoes it
        // nor reaches the caller.
        _safe([&] {
            std::vector<std::int64_t> ids;
            for (const EventRow& row : store->pending_events()) ids.push_back(row.id);
            store->delete_events(ids);
        });
    }
}

std::optional<QString> TelemetryService::reset_install_id() {
    try {
        return _p->consent->reset_install_id_if_consented();
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return std::nullopt;
    }
}

void TelemetryService::_record(const QString& name, const QString& bucket) {
    // Asked before _store(), so without consent an event neither opens nor creates the spool.
    if (!_p->consent->may_send(ANALYTICS)) return;
    _safe([&] { _store()->add_event(name, bucket); });
}

void TelemetryService::track_app_launched() { _record(EVENT_APP_LAUNCHED); }
void TelemetryService::track_scan_completed(std::int64_t device_count) {
    const QString bucket = bucket_for_count(device_count);
    _record(EVENT_SCAN_COMPLETED, bucket);
}
void TelemetryService::track_export_used() { _record(EVENT_EXPORT_USED); }
void TelemetryService::track_override_used() { _record(EVENT_OVERRIDE_USED); }

UpdateCheckResult TelemetryService::check_for_updates(std::optional<TimePoint> now, bool force) {
    try {
        // The qualification picks the free function; the bare name would find this member.
        return telemetry::check_for_updates(
            *_p->consent,
            {.fetch_json = _p->fetch_json, .now = now, .force = force, .endpoints = _p->endpoints});
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return {};
    }
}

void TelemetryService::install_crash_reporting() {
    std::shared_ptr<Parts> parts = _p;
    install([parts](const QString& type, std::exception_ptr, const Traceback& tb) -> std::shared_ptr<SendDone> {
        // Only the type's name and the frames go on; the message never does.
        auto done = std::make_shared<SendDone>();
        // The same `done` goes to the send and back to the hook, but only when record_crash
        // returns true; otherwise the hook gets null.
        if (!record_crash(parts->consent, *parts->transport, type, tb, parts->endpoints, crash_lock_deadline(), done))
            return nullptr;
        return done;
    });
    // Unlike the crash callback, the reporter owns no share of the parts: once the last owner is
    // gone, lock() gives null and the failure is dropped.
    std::weak_ptr<Parts> weak = _p;
    set_failure_reporter([weak](std::exception_ptr failure) {
        if (const std::shared_ptr<Parts> parts = weak.lock()) _report_caught(*parts, failure);
    });
}

void TelemetryService::report_failure(std::exception_ptr failure) noexcept { _report_caught(*_p, failure); }

void TelemetryService::_report_caught(const Parts& parts, std::exception_ptr failure) noexcept {
    try {
        QString type = QStringLiteral("unknown");
        try {
            // Rethrowing makes the failure the current exception, the state
            // __cxa_current_exception_type needs to name its type. `failure` must not be null. An
            // exception without type information stays "unknown".
            std::rethrow_exception(failure);
        } catch (...) {
            if (const std::type_info* info = abi::__cxa_current_exception_type()) type = demangle(info->name());
        }
        // Where it was caught says nothing of where it was thrown: no frames.
        record_crash(parts.consent, *parts.transport, type, std::nullopt, parts.endpoints);
    } catch (...) {
    }
}

void TelemetryService::run_startup_tasks(std::optional<TimePoint> now) {
    const TimePoint stamp = now ? *now : std::chrono::system_clock::now();
    if (telemetry_active()) {
        // Clean-up comes before the flush, so rows past retention are removed first, and each has
        // its own _safe: a failed clean-up does not stop the flush.
        _safe([&] { _store()->retention_cleanup(stamp); });
        _safe([&] { flush_analytics(_p->consent, _store(), *_p->transport, stamp, _p->endpoints); });
    }
    track_app_launched();
}

bool TelemetryService::shutdown() {
    bool stopped = false;
    _safe([&] {
        stopped = _p->transport->stop();
        if (!stopped) {
            // A request still in flight finishes, so a flush the endpoint
            // accepted deletes its rows; nothing after it starts.
            _p->transport->seal();
            // Sealing comes first, or new requests could keep the queue busy during this wait.
            // With the limits given in the header the worst case is about 1 + 5 + 0.5 = 6.5 s.
            _p->transport->wait_idle(HTTP_TIMEOUT);
            stopped = _p->transport->stop(SEALED_JOIN);
        }
    });
    // Closed after the queue so that a finishing flush can still delete its rows, and in its own
    // _safe so that an error above does not leave it open.
    if (const std::shared_ptr<TelemetryStore> store = _store_or_none()) _safe([&] { store->close(); });
    return stopped;
}

std::shared_ptr<TelemetryService> init(std::shared_ptr<TelemetryService> service) {
    std::shared_ptr<TelemetryService> previous;
    {
        std::lock_guard lk(g_instance_lock);
        // Installing the same service again must not shut it down. A null `service` shuts down the
        // current one and leaves none installed.
        if (g_instance != service) previous = g_instance;
    }
    // Outside the lock: a shutdown can take seconds, and instance() would block for that long.
    if (previous) previous->shutdown();
    std::lock_guard lk(g_instance_lock);
    g_instance = service;
    return service;
}

std::shared_ptr<TelemetryService> instance() {
    std::lock_guard lk(g_instance_lock);
    // The copy keeps the service alive for the caller even if shutdown() removes it meanwhile.
    return g_instance;
}

bool shutdown() {
    const std::shared_ptr<TelemetryService> current = instance();
    if (!current) return true;
    const bool stopped = current->shutdown();
    std::lock_guard lk(g_instance_lock);
    // The lock was free during the shutdown, so another service may have been installed; only the
    // one stopped here is removed.
    if (g_instance == current) g_instance.reset();
    return stopped;
}

void track_app_launched() {
    if (const auto s = instance()) s->track_app_launched();
}
void track_scan_completed(std::int64_t device_count) {
    if (const auto s = instance()) s->track_scan_completed(device_count);
}
void track_export_used() {
    if (const auto s = instance()) s->track_export_used();
}
void track_override_used() {
    if (const auto s = instance()) s->track_override_used();
}

}  // namespace kestrovan::telemetry
