// Waits for the event that gives a check its chance, for tests that check that
// something did not happen: no fixed sleep, however busy the machine.
#pragma once

namespace kestrovan::test {

// Returns once every event and queued call posted to this (the GUI) thread
// before the call has been handled, `passes` times over: each pass also
// covers what the pass before posted. False when that takes over `limit_ms`.
bool wait_for_queued_events(int passes = 1, int limit_ms = 10000);

// Returns once the global thread pool has no task running or queued, then
// as wait_for_queued_events: the background work and its queued answers are
// done. False when that takes over `limit_ms`.
bool wait_for_background_work(int passes = 1, int limit_ms = 10000);

}  // namespace kestrovan::test
