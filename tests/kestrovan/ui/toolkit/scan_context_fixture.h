// A ToolkitScanContext over plain scan data, answering through the scan page's
// own rules (the completed-scan record and its taken set and IP status), as
// the scan page's context does. It reads the data at every call.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

#include "kestrovan/models.h"
#include "kestrovan/ui/scan/completed_scan.h"
#include "kestrovan/ui/toolkit/scan_context.h"

namespace kestrovan::ui::test {

struct ScanRow {
    QString ip;
    QString vendor;
    QString hostname;
};

struct FakeScan {
    std::optional<QString> scanned;  // the subnet of the last completed scan
    QList<ScanRow> rows;
    QString gateway;  // as the this-network card gathered them; empty: not gathered
    QString own_ip;
    QString active = QStringLiteral("192.168.1.0/24");
    // Every call, in order ("taken 10.0.0.0/24", "status 10.0.0.5").
    QStringList calls;

    std::optional<CompletedScanRecord> record() const {
        if (!scanned) return std::nullopt;
        std::vector<DeviceRef> devices;
        for (const auto& r : rows)
            devices.push_back(std::make_shared<DeviceEntry>("online", r.ip, std::nullopt, r.vendor, r.hostname, 1.0));
        return CompletedScanRecord::freeze(*scanned, devices);
    }
    MaybeNetworkInfo live() const {
        if (gateway.isEmpty() && own_ip.isEmpty()) return std::nullopt;
        scan::NetworkInfo info;
        info.gateway = gateway;
        info.ip = own_ip;
        return info;
    }
};

inline ToolkitScanContext make_context(const std::shared_ptr<FakeScan>& scan) {
    auto taken = [scan](const QString& cidr) {
        scan->calls << QStringLiteral("taken ") + cidr;
        return taken_ips_for(scan->record(), scan->live(), cidr);
    };
    auto status = [scan](const QString& ip) {
        scan->calls << QStringLiteral("status ") + ip;
        return ip_status_for(scan->record(), scan->live(), ip);
    };
    return {taken, status, [scan] { return scan->active; }};
}

}  // namespace kestrovan::ui::test
