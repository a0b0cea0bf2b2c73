/*
 * Supplies the live watch with workers, from a replaceable factory or else from the toolkit, and
 * binds the action grid's calls to the real functions. The factory is shared between threads
 * behind one mutex.
 */
#include "kestrovan/ui/drawer/ports.h"

#include <mutex>

#include <QCoreApplication>

#include "kestrovan/ui/drawer/quickconnect.h"
#include "kestrovan/wol.h"

namespace kestrovan::ui {

namespace {

std::mutex factory_mutex;
WatchWorkerFactory factory;

}  // namespace

std::unique_ptr<WatchWorker> make_watch_worker(const QString& ip) {
    WatchWorkerFactory current;
    {
        const std::lock_guard lock(factory_mutex);
        // Copied so that the factory runs without the lock; one that called
        // set_watch_worker_factory would otherwise deadlock.
        current = factory;
    }
    if (current) return current(ip);
    return std::make_unique<ThreadWatchWorker<PingWatchWorker>>(ip);
}

WatchWorkerFactory set_watch_worker_factory(WatchWorkerFactory replacement) {
    const std::lock_guard lock(factory_mutex);
    // After the swap the by-value parameter holds the previous factory.
    std::swap(factory, replacement);
    return replacement;
}

DeviceActionPorts DeviceActionPorts::real() {
    return {
        [](const QString& mac, const QString& ip) { wake_device(mac, ip); },
        [](const QString& ip, LaunchDone done) { open_in_browser_async(ip, qApp, std::move(done)); },
        [](const QString& proto, const QString& ip, LaunchDone done) {
            launch_async(proto, ip, qApp, std::move(done));
        },
    };
}

}  // namespace kestrovan::ui
