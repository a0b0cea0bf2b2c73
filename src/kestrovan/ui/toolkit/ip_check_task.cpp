#include "kestrovan/ui/toolkit/ip_check_task.h"

#include <exception>

#include "kestrovan/log.h"

namespace kestrovan::ui {

namespace {
const log::Logger logger("kestrovan.ui.toolkit");
constexpr double kPingTimeout = 2.0;  // s
}  // namespace

_IpCheckTask::_IpCheckTask(QString ip_, QString detail_, std::shared_ptr<const ToolkitProbes> probes)
    : ip(std::move(ip_)),
      detail(std::move(detail_)),
      signals(new _IpCheckSignals),
      _probes(probes ? std::move(probes) : toolkit_probes()) {}

void _IpCheckTask::run() {
    bool reachable = false;
    try {
        reachable = _probes->ping(ip, kPingTimeout, nullptr).reachable;
    } catch (const std::exception& e) {
        logger.warning("IP check ping failed (%s)", e.what());
    } catch (...) {
        logger.warning("IP check ping failed");
    }
    Q_EMIT signals->result(ip, reachable, detail);
    signals->deleteLater();
}

}  // namespace kestrovan::ui
