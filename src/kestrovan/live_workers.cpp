/*
 * Holds weak pointers to threads and joins them one after another against one shared deadline.
 */
#include "kestrovan/live_workers.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPointer>

namespace kestrovan {

namespace {

QList<QPointer<QThread>>& registry() {
    static QList<QPointer<QThread>> threads;
    return threads;
}

}  // namespace

void register_live_worker(QThread* thread) {
    if (thread) registry().append(thread);
}

bool wait_for_live_workers(int timeout_ms) {
    // With 500 ms in total, a first thread that takes 300 leaves 200 for the next.
    const QDeadlineTimer deadline(timeout_ms);
    bool all_ended = true;
    for (const QPointer<QThread>& thread : registry())
        if (thread && !thread->wait(deadline)) all_ended = false;
    return all_ended;
}

}  // namespace kestrovan
