// What the field toolkit may trust: the last scan that ran to completion on
// the scan page (not stopped, not failed), frozen when it ended. Restores,
// stopped scans, sample loads and a rescan in flight leave it unchanged, so
// an address that completed scan saw stays taken whatever the table shows
// later. The gateway and this computer's own address are read live from the
// rail's network card at each question.
//
// Threads: GUI thread only; plain values.
#pragma once

#include <optional>
#include <vector>

#include <QHash>
#include <QSet>
#include <QString>

#include "kestrovan/models.h"
#include "kestrovan/scan/subnet.h"
#include "kestrovan/ui/toolkit/network_info_task.h"
#include "kestrovan/ui/toolkit/scan_context.h"

namespace kestrovan::ui {

class CompletedScanRecord final {
public:
    // Freezes the network of `subnet` (host bits ignored) and a copy of the
    // rows' addresses, each with the detail of its first row. Absent when
    // `subnet` is no IPv4 network.
    static std::optional<CompletedScanRecord> freeze(const QString& subnet, const std::vector<DeviceRef>& devices);

    const scan::Ipv4Network& network() const { return _network; }
    const QSet<QString>& addresses() const { return _addresses; }
    // Vendor and host name of the first row that held `ip`, the non-empty ones
    // joined by " · "; empty for an address the scan did not see.
    QString detail(const QString& ip) const { return _details.value(ip); }

private:
    scan::Ipv4Network _network;
    QSet<QString> _addresses;
    QHash<QString, QString> _details;
};

// " · " join of a row's vendor and host name, leaving out the empty ones.
QString scan_detail_of(const DeviceEntry& device);

// The record's addresses plus the live gateway and own address, each only
// when non-empty and not "—".
QSet<QString> taken_set(const CompletedScanRecord& record, const MaybeNetworkInfo& live);

// The taken set when `cidr` reads as exactly the record's network (address
// and prefix); absent without a record, for unreadable text or any other
// network. Never throws.
std::optional<QSet<QString>> taken_ips_for(const std::optional<CompletedScanRecord>& record,
                                           const MaybeNetworkInfo& live, const QString& cidr);

// (taken known, covered, detail, reserved) of one address against the
// record; the empty status without a record or for text that is no IPv4
// address. The network and broadcast addresses of a covered /30 or shorter
// are marked reserved. Never throws.
IpStatus ip_status_for(const std::optional<CompletedScanRecord>& record, const MaybeNetworkInfo& live,
                       const QString& ip);

}  // namespace kestrovan::ui
