/*
 * Runs the network_info() probe on a pool thread and emits what it returned. An exception is
 * logged and sent as an absent record, so the receiver still gets its answer and can end its
 * waiting state.
 */
#include "kestrovan/ui/toolkit/network_info_task.h"

#include <exception>

#include "kestrovan/log.h"

namespace kestrovan::ui {

namespace {
const log::Logger logger("kestrovan.ui.toolkit");
}  // namespace

namespace detail {

NetworkInfoTask::NetworkInfoTask(std::shared_ptr<const ToolkitProbes> probes)
    : signals(new NetInfoSignals), _probes(probes ? std::move(probes) : toolkit_probes()) {}

void NetworkInfoTask::run() {
    MaybeNetworkInfo info;
    try {
        info = _probes->network_info();
    } catch (const std::exception& e) {
        logger.warning("Network information failed (%s)", e.what());
    } catch (...) {
        logger.warning("Network information failed");
    }
    Q_EMIT signals->info(info);
    signals->deleteLater();
}

}  // namespace detail

}  // namespace kestrovan::ui
