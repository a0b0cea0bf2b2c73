// A ToolkitScanContext over plain scan data, answering by the scan page's
// rules: none until a scan of exactly the asked network finished; the taken
// set is the device rows plus the gateway and this PC; the scanned network's
// own network and broadcast addresses are reserved (not for a /31 or /32).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "kestrovan/errors.h"
#include "kestrovan/scan/subnet.h"
#include "kestrovan/ui/toolkit/scan_context.h"

namespace kestrovan::ui::test {

struct ScanRow {
    QString ip;
    QString vendor;
    QString hostname;
};

struct FakeScan {
    std::optional<QString> scanned;  // the subnet of the last finished scan
    QList<ScanRow> rows;
    QString gateway;  // as the this-network card gathered them; empty: not gathered
    QString own_ip;
    QString active = QStringLiteral("192.168.1.0/24");
    // Every call, in order ("taken 10.0.0.0/24", "status 10.0.0.5").
    QStringList calls;

    QSet<QString> taken_set() const {
        QSet<QString> s;
        for (const auto& r : rows)
            if (!r.ip.isEmpty()) s.insert(r.ip);
        for (const QString& a : {gateway, own_ip})
            if (!a.isEmpty()) s.insert(a);
        return s;
    }
};

inline std::optional<scan::Ipv4Network> parse_network(const QString& text) {
    try {
        return scan::parse_subnet(text);
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

// The record reads `scan` at every call, as the scan page's does.
inline ToolkitScanContext make_context(const std::shared_ptr<FakeScan>& scan) {
    auto taken = [scan](const QString& cidr) -> std::optional<QSet<QString>> {
        scan->calls << QStringLiteral("taken ") + cidr;
        if (!scan->scanned) return std::nullopt;
        const auto asked = parse_network(cidr);
        const auto done = parse_network(*scan->scanned);
        if (!asked || !done || !(*asked == *done)) return std::nullopt;
        return scan->taken_set();
    };
    auto status = [scan](const QString& ip) {
        scan->calls << QStringLiteral("status ") + ip;
        IpStatus s;
        const auto address = scan::parse_ipv4(ip);
        const auto net = scan->scanned ? parse_network(*scan->scanned) : std::nullopt;
        if (!address || !net || (*address & net->netmask()) != net->network) return s;
        s.subnet_covered = true;
        if (net->prefix_len <= 30) {
            if (*address == net->network) s.reserved = IpStatus::Reserved::network;
            else if (*address == net->broadcast()) s.reserved = IpStatus::Reserved::broadcast;
        }
        if (!scan->taken_set().contains(ip)) return s;
        s.taken_known = true;
        for (const auto& r : scan->rows) {
            if (r.ip != ip) continue;
            QStringList parts;
            for (const QString& p : {r.vendor, r.hostname})
                if (!p.isEmpty()) parts << p;
            s.detail = parts.join(QStringLiteral(" · "));
            break;
        }
        if (s.detail.isEmpty() && ip == scan->gateway) s.detail = QStringLiteral("gateway");
        else if (s.detail.isEmpty() && ip == scan->own_ip) s.detail = QStringLiteral("this device");
        return s;
    };
    return {taken, status, [scan] { return scan->active; }};
}

}  // namespace kestrovan::ui::test
