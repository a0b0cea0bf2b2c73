// Records and chains shared by the device-table tests.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "kestrovan/models.h"

namespace kestrovan::ui::test_rows {

// Builds one shared device record from plain values, with everything but the address defaulted; an
// omitted mac or latency stays absent, not empty or zero.
inline DeviceRef dev(const QString& ip, std::optional<QString> mac = std::nullopt, const QString& vendor = {},
                     const QString& hostname = {}, std::optional<double> latency = std::nullopt,
                     const QString& status = status::ONLINE, const QString& label = {},
                     std::vector<int> ports = {}) {
    // Status comes before ip here, the reverse of dev's own order; both are strings, so a swap
    // would still compile.
    auto d = std::make_shared<DeviceEntry>(status, ip, std::move(mac), vendor, hostname, latency);
    // Label and ports are not constructor arguments, so they are filled in before the record
    // leaves as a DeviceRef.
    d->label = label;
    d->ports = std::move(ports);
    return d;
}

}  // namespace kestrovan::ui::test_rows
