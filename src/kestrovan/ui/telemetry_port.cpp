/*
 * Holds the one telemetry service in a function-local static; installing a different one, or null,
 * shuts the old one down first, and telemetry_shutdown() empties the slot, so a second call does
 * nothing.
 */
#include "kestrovan/ui/telemetry_port.h"

namespace kestrovan::ui {

namespace {

std::shared_ptr<TelemetryPort>& installed() {
    static std::shared_ptr<TelemetryPort> service;
    return service;
}

}  // namespace

std::shared_ptr<TelemetryPort> telemetry_init(std::shared_ptr<TelemetryPort> service) {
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
