/*
 * Supplies the drawer's watch workers and device actions, using a replaceable factory for workers
 * and a ping-based one when none is set.
 */
#include "kestrovan/ui/device_drawer/ports.h"

#include <mutex>

#include "kestrovan/ui/quickconnect.h"
#include "kestrovan/wol.h"

namespace kestrovan::ui {

namespace {

std::mutex factory_mutex;
WatchWorkerFactory factory;

}  // namespace

std::unique_ptr<WatchWorker> make_watch_worker(const QString& ip) {
    WatchWorkerFactory current;
    {
        // Only the copy is made under the lock; the factory runs outside it, so it may itself call
        // set_watch_worker_factory().
        const std::lock_guard lock(factory_mutex);
        current = factory;
    }
    if (current) return current(ip);
    return std::make_unique<ThreadWatchWorker<_PingWatchWorker>>(ip);
}

WatchWorkerFactory set_watch_worker_factory(WatchWorkerFactory replacement) {
    const std::lock_guard lock(factory_mutex);
    // After the swap the parameter holds the previous factory, which the caller can restore later.
    std::swap(factory, replacement);
    return replacement;
}

DeviceActionPorts DeviceActionPorts::real() {
    return {
        [](const QString& mac) { send_magic_packet(mac); },
        [](const QString& ip) { return open_in_browser(ip); },
        [](const QString& proto, const QString& ip) { return ui::launch(proto, ip); },
    };
}

}  // namespace kestrovan::ui
