// What the shell asks of the telemetry service, behind one small interface,
// and the process-wide installation of that service. Start-up installs a
// service; the main window's boot only looks it up.
//
// Threads: installed and shut down on the GUI thread; check_for_updates is
// called on a pool thread, the rest on the GUI thread.
#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "kestrovan/storage/settings_store.h"
#include "kestrovan/telemetry/channels.h"

namespace kestrovan::ui {

class TelemetryPort {
public:
    virtual ~TelemetryPort() = default;
    virtual void install_crash_reporting() = 0;
    virtual bool should_show_disclosure() = 0;
    virtual bool is_enabled(const QString& channel) = 0;
    virtual void set_enabled(const QString& channel, bool enabled) = 0;
    virtual void mark_disclosure_completed() = 0;
    virtual void run_startup_tasks() = 0;
    // Blocking; none when there is no newer release or anything failed.
    virtual std::optional<telemetry::UpdateInfo> check_for_updates() = 0;
    // Stops the send thread and closes the spool; never throws.
    virtual void shutdown() noexcept = 0;
};

// Installs `service` as the process-wide one, shutting down a different one
// installed before; returns `service`.
std::shared_ptr<TelemetryPort> telemetry_init(std::shared_ptr<TelemetryPort> service);
// The installed service, or null.
std::shared_ptr<TelemetryPort> telemetry_instance();
// Shuts the installed service down and clears the installation; nothing
// without one.
void telemetry_shutdown() noexcept;

// The application's service: a telemetry::TelemetryService over the profile
// settings store, also installed as the telemetry module's instance so that
// its track_* functions reach it. Its update check yields an UpdateInfo only
// when a newer release was found (a failed check shows nothing).
std::shared_ptr<TelemetryPort> make_telemetry_service(std::shared_ptr<storage::SettingsStore> settings);

}  // namespace kestrovan::ui
