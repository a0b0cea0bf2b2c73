/*
 * Adapts the telemetry module's service to the shell's small interface and keeps the one port
 * installed for the whole process. Making and installing are separate steps:
 * make_telemetry_service registers the new service with the telemetry module and wraps it, and
 * telemetry_init then makes the wrapper the one telemetry_instance answers. Shutting down goes
 * through the port, which stops the service it wraps and swallows what that throws.
 */
#include "kestrovan/ui/shell/telemetry_port.h"

#include "kestrovan/telemetry/service.h"

namespace kestrovan::ui {

namespace {

std::shared_ptr<TelemetryPort>& installed() {
    static std::shared_ptr<TelemetryPort> service;
    return service;
}

// The shell's port onto the telemetry module's service.
class ServicePort final : public TelemetryPort {
public:
    explicit ServicePort(std::shared_ptr<telemetry::TelemetryService> service) : _service(std::move(service)) {}

    void install_crash_reporting() override { _service->install_crash_reporting(); }
    bool should_show_disclosure() override { return _service->should_show_disclosure(); }
    bool is_enabled(const QString& channel) override { return _service->is_enabled(channel); }
    void set_enabled(const QString& channel, bool enabled) override { _service->set_enabled(channel, enabled); }
    void mark_disclosure_completed() override { _service->mark_disclosure_completed(); }
    void run_startup_tasks() override { _service->run_startup_tasks(); }
    std::optional<telemetry::UpdateInfo> check_for_updates() override {
        telemetry::UpdateCheckResult result = _service->check_for_updates();
        // Every status but Update becomes none, so a caller cannot tell "up to date" from a failed
        // check.
        if (result.status != telemetry::UpdateStatus::Update) return std::nullopt;
        return std::move(result.info);
    }
    void shutdown() noexcept override {
        try {
            // Goes through the module while it still holds this very service; once another has
            // taken its place there, only the wrapped one is stopped.
            if (telemetry::instance() == _service) telemetry::shutdown();
            else _service->shutdown();
        } catch (...) {
        }
    }

private:
    std::shared_ptr<telemetry::TelemetryService> _service;
};

}  // namespace

std::shared_ptr<TelemetryPort> make_telemetry_service(std::shared_ptr<storage::SettingsStore> settings) {
    auto service = std::make_shared<telemetry::TelemetryService>(
        telemetry::TelemetryService::Options{.settings = std::move(settings)});
    telemetry::init(service);
    return std::make_shared<ServicePort>(std::move(service));
}

std::shared_ptr<TelemetryPort> telemetry_init(std::shared_ptr<TelemetryPort> service) {
    // Compared by pointer: installing the same port again does not stop it, and installing null
    // stops and clears the present one.
    if (installed() && installed() != service) installed()->shutdown();
    installed() = service;
    return service;
}

std::shared_ptr<TelemetryPort> telemetry_instance() { return installed(); }

void telemetry_shutdown() noexcept {
    if (!installed()) return;
    installed()->shutdown();
    installed().reset();
}

}  // namespace kestrovan::ui
