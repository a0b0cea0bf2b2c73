// The blocking probes the toolkit's background jobs call, behind one seam so
// that tests run the jobs on fakes and never touch the real network.
//
// Threads: the probes run on pool threads and watch threads, never on the GUI
// thread. Implementations must be safe to call from several threads at once;
// the seam itself is guarded and may be read or set from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "kestrovan/scan/adapters.h"
#include "kestrovan/scan/probe.h"

namespace kestrovan::ui {

// The Internet step's target: a public resolver that answers ping (a build setting).
extern const QString INET_PROBE_ADDRESS;

struct ToolkitProbeConfig {
    QString inet_address = INET_PROBE_ADDRESS;     // pinged by the Internet step
    QString dns_check_host = scan::DNS_CHECK_HOST;  // resolved when no DNS server is known
};

// Every member defaults to the real probe of kestrovan::scan; a fake overrides
// what it needs. None throws.
class ToolkitProbes {
public:
    explicit ToolkitProbes(ToolkitProbeConfig config = {});
    virtual ~ToolkitProbes();

    const ToolkitProbeConfig& config() const { return _config; }

    virtual std::optional<QString> default_gateway() const;
    virtual QStringList dns_servers() const;
    virtual scan::PingResult ping(const QString& host, double timeout, const std::atomic<bool>* cancel) const;
    // The MAC the neighbour table holds for `ip`, asked once as the per-IP ARP
    // tier asks for a host that ignored its ping; absent when none answered.
    virtual std::optional<QString> resolve_mac(const QString& ip) const;
    virtual bool dns_server_responds(const QString& server, double timeout) const;
    virtual bool dns_ok(const QString& host, double timeout) const;
    virtual std::optional<scan::NetworkInfo> network_info() const;

private:
    const ToolkitProbeConfig _config;
};

// The probes new jobs take (each job keeps the ones current at its creation).
std::shared_ptr<const ToolkitProbes> toolkit_probes();
// Test seam: replaces the probes; null restores the real ones. Returns the previous.
std::shared_ptr<const ToolkitProbes> set_toolkit_probes(std::shared_ptr<const ToolkitProbes> probes);

}  // namespace kestrovan::ui
