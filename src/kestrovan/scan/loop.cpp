/*
 * Coroutine primitives for the tasks of one loop, mostly built on a single trick: a task parks on
 * a timer that never expires, and cancelling that timer wakes it. Since the cancelled wait carries
 * no meaning itself, a flag is set before the cancel and tested in a loop after it. The
 * semaphore's counters and queue are shared by the semaphore, its permits and its waiters, while
 * gather combines the event with a counter that its tasks share.
 */
#include "kestrovan/scan/loop.h"

#include <algorithm>

namespace kestrovan::scan {

namespace detail {

void LoopHandle::post(std::function<void()> fn) {
    // run_task clears io under this same mutex before its io_context goes away, so the pointer
    // stays valid for the whole post.
    std::lock_guard lock(m);
    if (io) asio::post(*io, std::move(fn));
}

std::shared_ptr<LoopHandle>& current_loop() {
    thread_local std::shared_ptr<LoopHandle> handle;
    return handle;
}

}  // namespace detail

// ---- AsyncSemaphore -----------------------------------------------------------

void SemaphoreState::release_one() {
    if (!queue.empty()) {
        Waiter* w = queue.front();
        queue.pop_front();
        // used stays as it is on a hand-over: with 2 permits held and one task waiting, a release
        // leaves used at 2 and the queue empty.
        w->granted = true;  // the permit passes straight to the first waiter
        w->timer->cancel();
        return;
    }
    if (used > 0) --used;
}

AsyncSemaphore::AsyncSemaphore(Executor ex, std::size_t permits)
    : _s(std::make_shared<SemaphoreState>(std::move(ex), permits)) {}

AsyncSemaphore::~AsyncSemaphore() = default;

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& o) noexcept {
    if (this != &o) {
        // The permit held so far goes back before the new one is taken over.
        release();
        _s = std::move(o._s);
    }
    return *this;
}

void AsyncSemaphore::Permit::release() {
    if (_s) {
        _s->release_one();
        _s.reset();
    }
}

Task<AsyncSemaphore::Permit> AsyncSemaphore::acquire() {
    // This copy keeps the state alive if the semaphore object is destroyed during the wait.
    auto s = _s;
    if (s->used < s->permits && s->queue.empty()) {
        ++s->used;
        s->peak = std::max(s->peak, s->used);
        co_return Permit(s);
    }
    asio::steady_timer timer(s->ex, asio::steady_timer::time_point::max());
    SemaphoreState::Waiter w{&timer};
    s->queue.push_back(&w);
    // The queue holds a pointer into this coroutine's frame, so a frame destroyed before its grant
    // must take its entry out. After a grant, release_one has already popped it.
    struct Unlink {
        SemaphoreState* s;
        SemaphoreState::Waiter* w;
        ~Unlink() {
            if (!w->granted) {
                auto it = std::find(s->queue.begin(), s->queue.end(), w);
                if (it != s->queue.end()) s->queue.erase(it);
            }
        }
    } unlink{s.get(), &w};
    while (!w.granted) {
        std::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    s->peak = std::max(s->peak, s->used);
    co_return Permit(s);
}

std::size_t AsyncSemaphore::in_use() const { return _s->used; }
std::size_t AsyncSemaphore::peak_in_use() const { return _s->peak; }
std::size_t AsyncSemaphore::waiting() const { return _s->queue.size(); }

// ---- sleep, event, gather -----------------------------------------------------

Task<void> sleep_for(std::chrono::steady_clock::duration d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

AsyncEvent::AsyncEvent(Executor ex) : _timer(std::move(ex), asio::steady_timer::time_point::max()) {}

void AsyncEvent::set() {
    // The flag stays set, so a later wait returns without suspending.
    _set = true;
    _timer.cancel();
}

Task<void> AsyncEvent::wait() {
    while (!_set) {
        std::error_code ec;
        co_await _timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

Task<void> gather(std::vector<Task<void>> tasks) {
    if (tasks.empty()) co_return;
    auto ex = co_await asio::this_coro::executor;
    struct State {
        explicit State(Executor e) : done(std::move(e)) {}
        AsyncEvent done;
        std::size_t remaining = 0;
        std::exception_ptr error;
    };
    auto st = std::make_shared<State>(ex);
    // The full count is set before the first spawn, so an early finisher cannot bring it to zero
    // too soon.
    st->remaining = tasks.size();
    for (auto& t : tasks) {
        // Each handler owns a share of the state, because tasks may outlive gather. If the second
        // of three fails first, the waiter is woken with remaining at 2 and the other two still
        // count down.
        asio::co_spawn(ex, std::move(t), [st](std::exception_ptr e) {
            if (e && !st->error) {
                st->error = e;
                st->done.set();
            }
            if (--st->remaining == 0) st->done.set();
        });
    }
    co_await st->done.wait();
    if (st->error) std::rethrow_exception(st->error);
}

}  // namespace kestrovan::scan
