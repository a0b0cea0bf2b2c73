// Threads that were still running when their owner gave up waiting for them
// at close. The exit waits a bounded time for them and skips the back-end
// shutdown while one still runs; the process then ends without destroying them.
//
// Threads: the GUI thread.
#pragma once

#include <QThread>

namespace kestrovan {

// Keeps `thread` for the exit's wait; null is ignored. The registry only
// watches: the thread stays owned by whoever owned it.
void register_live_worker(QThread* thread);

// Waits until every registered thread has ended or `timeout_ms` passed, for
// all of them together; true when none still runs.
bool wait_for_live_workers(int timeout_ms);

}  // namespace kestrovan
