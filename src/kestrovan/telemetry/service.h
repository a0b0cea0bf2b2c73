// The telemetry service: the one facade the application uses for consent, the
// usage spool, the send queue, the update check and crash reporting, and the
// process-wide instance behind init(), instance() and shutdown().
//
// Threads: construction, init(), the switches, the track_* events,
// run_startup_tasks() and shutdown() run on the GUI thread; check_for_updates()
// on a pool thread; the crash callback on whichever thread crashes. The service
// holds no lock of its own; its collaborators lock themselves.
#pragma once

#include <exception>
#include <memory>
#include <optional>

#include <QString>

#include "kestrovan/storage/settings_store.h"
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/store.h"
#include "kestrovan/telemetry/transport.h"

namespace kestrovan::telemetry {

class TelemetryService final {
public:
    struct Options {
        std::shared_ptr<storage::SettingsStore> settings{};  // none: Consent opens the default store
        std::shared_ptr<TelemetryStore> store{};             // none: TelemetryStore() on first need
        std::shared_ptr<Transport> transport{};              // none: a Transport over `http`
        HttpFn http{};                                       // none: http_post
        FetchJsonFn fetch_json{};                            // none: http_get_json
        Endpoints endpoints{};                               // the build's addresses by default
    };

    TelemetryService();
    explicit TelemetryService(Options options);
    TelemetryService(const TelemetryService&) = delete;
    TelemetryService& operator=(const TelemetryService&) = delete;

    Consent& consent() { return *_p->consent; }

    bool should_show_disclosure();
    void mark_disclosure_completed();
    bool is_enabled(const QString& channel);
    // Switching analytics off also deletes the events of a spool already open.
    void set_enabled(const QString& channel, bool enabled);
    // The new install code, "" when usage statistics are off and no code
    // exists, or none when the settings store failed.
    std::optional<QString> reset_install_id();

    void track_app_launched();
    void track_scan_completed(std::int64_t device_count);
    void track_export_used();
    void track_override_used();

    // The update check, synchronously; every error gives Failed.
    UpdateCheckResult check_for_updates(std::optional<TimePoint> now = std::nullopt, bool force = false);
    // Installs the crash hooks (once per process) with a callback that reports
    // through this service's consent and send queue, and makes the slot guard
    // offer the failures it catches to report_failure().
    void install_crash_reporting();
    // Queues a crash report for a failure that was caught (a slot or handler
    // that threw): the exception's type name only, no frames and no message;
    // subject to the crash channel's consent. Never throws.
    void report_failure(std::exception_ptr failure) noexcept;
    // Retention clean-up and the usage flush (only while telemetry is active),
    // then this launch's event.
    void run_startup_tasks(std::optional<TimePoint> now = std::nullopt);
    // Stops the send queue (1 s join); a request still in flight may finish
    // (up to its 5 s time-out) and no further one starts; then closes the
    // spool if one exists. False when the telemetry thread is still running
    // afterwards: the caller then ends the process without destructors.
    bool shutdown();

    // The spool if one exists; never creates it.
    std::shared_ptr<TelemetryStore> _store_or_none() const;

private:
    std::shared_ptr<TelemetryStore> _store();
    void _record(const QString& name, const QString& bucket = QString());

    // Shared with the crash callback, which outlives the service: a crash
    // after shutdown() frees nothing still in use.
    struct Parts {
        std::shared_ptr<Consent> consent;
        std::shared_ptr<TelemetryStore> store_injected;
        std::shared_ptr<TelemetryStore> store_lazy;
        std::shared_ptr<Transport> transport;
        FetchJsonFn fetch_json;
        Endpoints endpoints;
    };
    static void _report_caught(const Parts& parts, std::exception_ptr failure) noexcept;
    std::shared_ptr<Parts> _p;
};

// Installs `service` as the process instance, shutting a different one down
// first; returns it.
std::shared_ptr<TelemetryService> init(std::shared_ptr<TelemetryService> service);
// The installed instance, or null.
std::shared_ptr<TelemetryService> instance();
// Shuts the installed instance down and removes it; true when nothing of it is
// left running (also when none was installed).
bool shutdown();

// Forward to the installed instance; nothing before init() or after shutdown().
void track_app_launched();
void track_scan_completed(std::int64_t device_count);
void track_export_used();
void track_override_used();

}  // namespace kestrovan::telemetry
