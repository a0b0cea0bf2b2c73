// A live-watch worker of the toolkit worker's shape that pings nothing: its
// thread only waits to be cancelled. Tests make it report by emitting on its
// carrier (`Q_EMIT w->signals->sample(12.4)`), which the drawer receives queued.
//
// The widget tests' start-up installs it as the watch factory, so that no test
// pings from the machine's own network; a test that wants the real worker
// sets the factory back with set_watch_worker_factory({}) for its scope.
#pragma once

#include <atomic>
#include <memory>

#include <QList>
#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include "kestrovan/ui/drawer/ports.h"

namespace kestrovan::test {

class FakeWatchThread final : public QThread {
    Q_OBJECT
public:
    explicit FakeWatchThread(const QString& ip);
    ~FakeWatchThread() override;

    void cancel();
    bool is_cancelled() const { return _cancelled.load(); }

    ui::PingWatchSignals* const signals;
    const QString ip;

protected:
    void run() override;

private:
    std::atomic<bool> _cancelled{false};
    QSemaphore _stop;
    const std::unique_ptr<ui::PingWatchSignals> _signals_owner;
};

// A factory of inert fakes.
ui::WatchWorkerFactory inert_watch_factory();

// Installs a factory of fakes for its lifetime and records every worker made.
class FakeWatchFactory final {
public:
    FakeWatchFactory();
    ~FakeWatchFactory();
    FakeWatchFactory(const FakeWatchFactory&) = delete;
    FakeWatchFactory& operator=(const FakeWatchFactory&) = delete;

    QStringList ips;                         // the address of every worker made, in order
    QList<QPointer<FakeWatchThread>> made;   // null once the drawer released it
    FakeWatchThread* last() const { return made.isEmpty() ? nullptr : made.back().data(); }

private:
    ui::WatchWorkerFactory _previous;
};

}  // namespace kestrovan::test
