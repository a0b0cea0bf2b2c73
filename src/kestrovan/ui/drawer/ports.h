// What the device drawer's live watch and action grid call outside the widget,
// behind seams so that tests never ping, broadcast or start a client.
//
// Threads: workers are made, started, cancelled, waited for and destroyed on
// the GUI thread; only their run loop executes on their own thread. The
// factory seam may be read or set from any thread.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QString>

#include "kestrovan/ui/drawer/quickconnect.h"
#include "kestrovan/ui/toolkit/ping_watch_worker.h"

namespace kestrovan::ui {

// A watch's worker thread: the toolkit's PingWatchWorker or a fake of its shape.
class WatchWorker {
public:
    virtual ~WatchWorker() = default;
    // Emits sample(ms) / lost() from the worker thread; owned by the worker.
    virtual PingWatchSignals* signals() const = 0;
    virtual void start() = 0;
    // Sets the cancel flag and returns at once.
    virtual void cancel() = 0;
    // Joins the thread, with no time limit.
    virtual void wait() = 0;
    virtual bool is_finished() const = 0;
};

// Adapts a QThread with a `signals` carrier and cancel(): the toolkit worker's shape.
template <class Thread>
class ThreadWatchWorker final : public WatchWorker {
public:
    template <class... Args>
    explicit ThreadWatchWorker(Args&&... args) : _thread(std::make_unique<Thread>(std::forward<Args>(args)...)) {}

    PingWatchSignals* signals() const override { return _thread->signals; }
    void start() override { _thread->start(); }
    void cancel() override { _thread->cancel(); }
    void wait() override { _thread->wait(); }
    bool is_finished() const override { return _thread->isFinished(); }
    Thread& thread() const { return *_thread; }

private:
    const std::unique_ptr<Thread> _thread;
};

using WatchWorkerFactory = std::function<std::unique_ptr<WatchWorker>(const QString& ip)>;

// A new, unstarted worker for `ip` from the current factory (by default a
// PingWatchWorker on the toolkit's probes).
std::unique_ptr<WatchWorker> make_watch_worker(const QString& ip);
// Test seam: replaces the factory; an empty one restores the toolkit's.
// Returns the previous one.
WatchWorkerFactory set_watch_worker_factory(WatchWorkerFactory factory);

// The action grid's outside calls; each defaults to the real one.
struct DeviceActionPorts {
    // Wake-on-LAN on the local subnet that holds `ip`: ValueError for a bad
    // MAC, NoLocalSubnetError when no interface holds the address,
    // std::system_error when the send fails.
    std::function<void(const QString& mac, const QString& ip)> send_wol;
    // Each answers through `done` on the GUI thread, at once or later.
    std::function<void(const QString& ip, LaunchDone done)> open_browser;
    std::function<void(const QString& proto, const QString& ip, LaunchDone done)> launch;

    static DeviceActionPorts real();
};

}  // namespace kestrovan::ui
