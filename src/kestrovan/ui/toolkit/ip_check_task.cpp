#include "kestrovan/ui/toolkit/ip_check_task.h"

#include <exception>

#include "kestrovan/log.h"

namespace kestrovan::ui {

namespace {
const log::Logger logger("kestrovan.ui.toolkit");
constexpr double kPingTimeout = 2.0;  // s
}  // namespace

namespace detail {

IpCheckTask::IpCheckTask(QString ip_, QString detail_, std::shared_ptr<const ToolkitProbes> probes)
    : ip(std::move(ip_)),
      detail(std::move(detail_)),
      signals(new IpCheckSignals),
      _probes(probes ? std::move(probes) : toolkit_probes()) {}

void IpCheckTask::run() {
    bool reachable = false;
    QString holder = detail;
    try {
        reachable = _probes->ping(ip, kPingTimeout, nullptr).reachable;
    } catch (const std::exception& e) {
        logger.warning("IP check ping failed (%s)", e.what());
    } catch (...) {
        logger.warning("IP check ping failed");
    }
    if (!reachable) {
        // The unanswered ping made the system ask for the address: a host that
        // ignores ping but answers ARP is in the neighbour table now.
        try {
            if (const std::optional<QString> mac = _probes->resolve_mac(ip); mac && !mac->isEmpty()) {
                reachable = true;
                if (holder.isEmpty()) holder = *mac;
            }
        } catch (const std::exception& e) {
            logger.warning("IP check ARP look-up failed (%s)", e.what());
        } catch (...) {
            logger.warning("IP check ARP look-up failed");
        }
    }
    Q_EMIT signals->result(ip, reachable, holder);
    signals->deleteLater();
}

}  // namespace detail

}  // namespace kestrovan::ui
