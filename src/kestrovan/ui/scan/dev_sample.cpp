/*
 * Turns a fixed table of literals into device records and answers whether developer mode is on.
 * villa_devices copies the rows in table order and keeps nothing between calls, so a caller may
 * change its list freely.
 */
#include "kestrovan/ui/scan/dev_sample.h"

#include <optional>

#include "kestrovan/scan/diag.h"

namespace kestrovan::ui {

namespace {

struct VillaRow {
    const char* status;
    const char* ip;
    const char* vendor;
    const char* hostname;
    std::optional<double> latency_ms;
    const char* label;
    bool confirmed;
};

// The labels' dashes are em dashes with a blank on each side.
const VillaRow VILLA[] = {
    {"online", "192.168.1.1", "Netgear", "router.local", 2.0, "Main Router", true},
    {"online", "192.168.1.2", "Cisco", "sw-rack-01", 3.0, "Rack Switch", true},
    {"online", "192.168.1.10", "ABB", "", 6.0, "KNX/IP Router", false},
    {"online", "192.168.1.15", "Loxone", "miniserver", 4.0, "Miniserver \u2014 Villa A", true},
    {"online", "192.168.1.21", "Hikvision", "cam-entrance", 11.0, "Cam \u2014 Entrance", true},
    {"warning", "192.168.1.22", "Hikvision", "cam-garden", 96.0, "Cam \u2014 Garden", true},
    {"online", "192.168.1.30", "Synology", "nas-recorder", 5.0, "NVR Storage", true},
    {"conflict", "192.168.1.40", "Dahua", "", 9.0, "", false},
    {"conflict", "192.168.1.40", "Shelly", "shelly-pro4", 7.0, "", false},
    {"online", "192.168.1.51", "Crestron", "cp4-rack", 4.0, "AV Processor", true},
    {"online", "192.168.1.62", "Tuya OEM", "", 18.0, "Smart Plug (Tuya)", false},
    {"warning", "192.168.1.70", "Raspberry Pi", "homebridge", 412.0, "Bridge \u2014 slow?", true},
    {"offline", "192.168.1.81", "Philips Hue", "hue-bridge", std::nullopt, "Hue Bridge", true},
};

}  // namespace

std::vector<DeviceEntry> villa_devices() {
    std::vector<DeviceEntry> out;
    out.reserve(std::size(VILLA));
    for (const auto& row : VILLA) {
        // Some labels hold em dashes, so the text is decoded as UTF-8; reading it as Latin-1 would
        // garble them.
        DeviceEntry e(QString::fromUtf8(row.status), QString::fromUtf8(row.ip), std::nullopt,
                      QString::fromUtf8(row.vendor), QString::fromUtf8(row.hostname), row.latency_ms);
        e.label = QString::fromUtf8(row.label);
        e.label_confirmed = row.confirmed;
        out.push_back(std::move(e));
    }
    return out;
}

bool dev_mode() { return scan::diag_enabled(); }

}  // namespace kestrovan::ui
