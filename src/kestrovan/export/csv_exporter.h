// The device list as a CSV file for spreadsheets: UTF-8 with a byte-order
// mark, CR LF rows, minimal quoting, nine columns. No UI, no state; any thread.
#pragma once

#include <array>
#include <chrono>
#include <vector>

#include <QByteArray>
#include <QString>

#include "kestrovan/models.h"

namespace kestrovan::export_ {

inline const std::array<QString, 9> HEADERS = {
    QStringLiteral("Status"),   QStringLiteral("IP Address"),   QStringLiteral("MAC Address"),
    QStringLiteral("Vendor"),   QStringLiteral("OS Hint"),      QStringLiteral("Hostname"),
    QStringLiteral("Latency (ms)"), QStringLiteral("Ports"),    QStringLiteral("Label"),
};

// The whole file's bytes: BOM, header row, one row per device. Host name,
// vendor and label cells that begin with tab or CR, or whose first character
// after white space and control characters is = + - @ or a full-width form of
// one, get a leading ' so a spreadsheet shows them as text instead of running
// them as formulas. The other cells are written as they are.
QByteArray render_csv(const std::vector<DeviceEntry>& devices);

// Writes render_csv(devices) to `path` through a temporary file in the same
// folder, renamed into place, then flushes the folder: a failed export leaves
// no partial file and an existing file unchanged. Returns the number of devices. Raises
// std::filesystem::filesystem_error with the operating system's error.
int write_csv(const std::vector<DeviceEntry>& devices, const QString& path);

// "kestrovan_scan_YYYY-MM-DD.csv", or with a subnet
// "kestrovan_<subnet, / as - and . as _>_YYYY-MM-DD.csv"; the local date of `now`.
QString suggested_filename(const QString& subnet = QString(),
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace kestrovan::export_
