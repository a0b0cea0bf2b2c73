// What the toolkit page's cards may ask of the scan that last finished on the
// scan page. The record holds no scan data: every call reads the scan page's
// state at that moment. GUI thread only.
#pragma once

#include <functional>
#include <optional>

#include <QSet>
#include <QString>

namespace kestrovan::ui {

// The answer of ToolkitScanContext::ip_status for one address.
struct IpStatus {
    // Which address of its network an address is, when that network's
    // network or broadcast address (never for a /31 or /32).
    enum class Reserved { none, network, broadcast };

    bool taken_known = false;     // in the taken set of the scanned network
    bool subnet_covered = false;  // a finished scan covers the address's network
    QString detail;               // who holds it; empty unless taken_known
    Reserved reserved = Reserved::none;

    bool operator==(const IpStatus&) const = default;
};

// The taken set for exactly `cidr` (host bits ignored), or absent when no
// finished scan covers that network. Never holds an empty text or "—".
using TakenIpsFn = std::function<std::optional<QSet<QString>>(const QString& cidr)>;
// (false, false, empty, none) for text that is no IPv4 address.
using IpStatusFn = std::function<IpStatus(const QString& ip)>;
// The CIDR text the scan page targets now.
using ActiveSubnetFn = std::function<QString()>;

// Made once by ScanPage::scan_context(); never changed afterwards.
struct ToolkitScanContext {
    const TakenIpsFn taken_ips_for;
    const IpStatusFn ip_status;
    const ActiveSubnetFn active_subnet;
};

}  // namespace kestrovan::ui
