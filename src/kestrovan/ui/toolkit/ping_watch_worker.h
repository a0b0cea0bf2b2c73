// The ping watch's worker: one host pinged about once a second on a thread of
// its own until cancelled. The toolkit's ping watch card and the device
// drawer's live latency box both use it.
#pragma once

#include <atomic>
#include <memory>

#include <QObject>
#include <QString>
#include <QThread>

#include "kestrovan/ui/toolkit/probes.h"

namespace kestrovan::ui {

inline constexpr int WATCH_WINDOW = 60;         // results a watch keeps

// Signal carrier: made on the GUI thread with the worker and owned by it;
// emitted from the worker thread, so receivers on the GUI thread get queued calls.
class PingWatchSignals final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void sample(double latency_ms);  // a reply with its round-trip time
    void lost();                     // a ping without a usable reply
};

// Created, started, cancelled and waited for on the GUI thread; only run()
// executes on the worker thread. One worker serves one watch.
//
// cancel() returns at once; wait() then returns within about one tick: the ping
// in flight reads the same flag and kills its child. After cancel() one more
// result may still be queued: receivers drop it (no watch, or another generation).
class PingWatchWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PingWatchWorker)
public:
    explicit PingWatchWorker(const QString& ip, std::shared_ptr<const ToolkitProbes> probes = toolkit_probes());
    // Cancels and waits when still running: a running thread is never destroyed.
    ~PingWatchWorker() override;

    void cancel();
    bool is_cancelled() const { return _cancelled.load(); }

    PingWatchSignals* const signals;

protected:
    void run() override;

private:
    static constexpr double TICK_S = 0.05;  // the sleep step between pings

    const QString _ip;
    std::atomic<bool> _cancelled{false};
    const std::shared_ptr<const ToolkitProbes> _probes;
    const std::unique_ptr<PingWatchSignals> _signals_owner;
};

}  // namespace kestrovan::ui
