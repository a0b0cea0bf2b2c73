/*
 * Forwards each probe to its function in kestrovan::scan and holds the shared set that background
 * jobs take. toolkit_probes() hands out the current set and set_toolkit_probes() swaps it, both
 * under one mutex. Jobs hold a shared_ptr, so a swap reaches only the jobs made later.
 */
#include "kestrovan/ui/toolkit/probes.h"

#include <exception>
#include <mutex>

#include "kestrovan/config.h"
#include "kestrovan/log.h"
#include "kestrovan/scan/arp/resolver.h"

namespace kestrovan::ui {

const QString INET_PROBE_ADDRESS = QString::fromLatin1(config::TOOLKIT_INET_PROBE_ADDRESS);

namespace {

const log::Logger logger("kestrovan.ui.toolkit");

std::mutex g_probes_mutex;
std::shared_ptr<const ToolkitProbes> g_probes;

}  // namespace

ToolkitProbes::ToolkitProbes(ToolkitProbeConfig config) : _config(std::move(config)) {}
ToolkitProbes::~ToolkitProbes() = default;

std::optional<QString> ToolkitProbes::default_gateway() const { return scan::default_gateway(); }

QStringList ToolkitProbes::dns_servers() const { return scan::dns_servers(); }

scan::PingResult ToolkitProbes::ping(const QString& host, double timeout, const std::atomic<bool>* cancel) const {
    return scan::ping(host, timeout, cancel);
}

std::optional<QString> ToolkitProbes::resolve_mac(const QString& ip) const { return scan::arp::resolve_blocking(ip, 1); }

bool ToolkitProbes::dns_server_responds(const QString& server, double timeout) const {
    try {
        return scan::dns_server_responds(server, timeout);
    } catch (const std::exception& e) {
        // Only a socket that cannot be created gets here.
        logger.warning("DNS probe failed (%s)", e.what());
        return false;
    }
}

bool ToolkitProbes::dns_ok(const QString& host, double timeout) const { return scan::dns_ok(host, timeout); }

std::optional<scan::NetworkInfo> ToolkitProbes::network_info() const { return scan::network_info(); }

std::shared_ptr<const ToolkitProbes> toolkit_probes() {
    std::lock_guard lock(g_probes_mutex);
    // Made on first use, under the lock, so two threads arriving together get the same set.
    if (!g_probes) g_probes = std::make_shared<const ToolkitProbes>();
    return g_probes;
}

std::shared_ptr<const ToolkitProbes> set_toolkit_probes(std::shared_ptr<const ToolkitProbes> probes) {
    std::lock_guard lock(g_probes_mutex);
    auto previous = std::move(g_probes);
    // Null empties the slot, and the next toolkit_probes() fills it with a new default set. The
    // returned set is null when none had been made yet.
    g_probes = std::move(probes);
    return previous;
}

}  // namespace kestrovan::ui
