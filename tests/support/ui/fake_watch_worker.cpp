/*
 * Each fake's thread blocks on a semaphore until it is cancelled and emits nothing by itself.
 * FakeWatchFactory swaps the process-wide worker factory for one that notes each address and
 * thread, and its destructor puts the previous factory back.
 */
#include "support/ui/fake_watch_worker.h"

namespace kestrovan::test {

FakeWatchThread::FakeWatchThread(const QString& ip_)
    : signals(new ui::PingWatchSignals), ip(ip_), _signals_owner(signals) {}

FakeWatchThread::~FakeWatchThread() {
    cancel();
    wait();
}

void FakeWatchThread::cancel() {
    // Only the first cancel releases the semaphore, so the destructor may cancel again. A cancel
    // before run() leaves a permit that ends it at once.
    if (!_cancelled.exchange(true)) _stop.release();
}

void FakeWatchThread::run() { _stop.acquire(); }

ui::WatchWorkerFactory inert_watch_factory() {
    return [](const QString& ip) { return std::make_unique<ui::ThreadWatchWorker<FakeWatchThread>>(ip); };
}

FakeWatchFactory::FakeWatchFactory() {
    _previous = ui::set_watch_worker_factory([this](const QString& ip) {
        auto worker = std::make_unique<ui::ThreadWatchWorker<FakeWatchThread>>(ip);
        ips << ip;
        made << &worker->thread();
        return worker;
    });
}

FakeWatchFactory::~FakeWatchFactory() { ui::set_watch_worker_factory(std::move(_previous)); }

}  // namespace kestrovan::test
