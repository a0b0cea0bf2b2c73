// The scan's task loop: one Asio io_context per scan, run by one thread, with
// C++20 coroutines. Everything here is used from that loop's thread only,
// except where a function says otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace kestrovan::scan {

template <typename T = void>
using Task = asio::awaitable<T>;

using Executor = asio::any_io_executor;

// Runs `root` to completion on a fresh loop on the calling thread and returns its
// result (or rethrows its error). When the root task ends the loop stops hard:
// every task still suspended is destroyed, never resumed.
template <typename T>
T run_task(std::function<Task<T>()> root);

// FIFO counting semaphore for tasks of one loop.
class AsyncSemaphore final {
public:
    AsyncSemaphore(Executor ex, std::size_t permits);
    ~AsyncSemaphore();
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // A held permit; released when destroyed.
    class Permit {
    public:
        Permit() = default;
        explicit Permit(std::shared_ptr<struct SemaphoreState> s) : _s(std::move(s)) {}
        Permit(Permit&& o) noexcept : _s(std::move(o._s)) {}
        Permit& operator=(Permit&& o) noexcept;
        ~Permit() { release(); }
        void release();

    private:
        std::shared_ptr<struct SemaphoreState> _s;
    };

    // Waits, first come first served, until a permit is free.
    Task<Permit> acquire();

    std::size_t in_use() const;     // permits held now
    std::size_t peak_in_use() const;  // most permits ever held at once
    std::size_t waiting() const;

private:
    std::shared_ptr<struct SemaphoreState> _s;
};

struct SemaphoreState {
    explicit SemaphoreState(Executor e, std::size_t p) : ex(std::move(e)), permits(p) {}
    Executor ex;
    std::size_t permits;
    std::size_t used = 0;
    std::size_t peak = 0;
    // Each waiter parks on its own timer; release() hands its permit over by
    // cancelling the first waiter's timer.
    struct Waiter {
        asio::steady_timer* timer;
        bool granted = false;
    };
    std::deque<Waiter*> queue;
    void release_one();
};

// Suspends the calling task for `d` without blocking the loop.
Task<void> sleep_for(std::chrono::steady_clock::duration d);

// A one-shot event a task can wait on.
class AsyncEvent final {
public:
    explicit AsyncEvent(Executor ex);
    void set();
    bool is_set() const { return _set; }
    Task<void> wait();

private:
    asio::steady_timer _timer;
    bool _set = false;
};

// Runs `fn` on `pool` and resumes the calling task on its own loop with the
// result; an exception of `fn` is rethrown in the task. `fn` must be copyable.
//
// Beware GCC 12: a lambda (or an object holding one) built inside a co_await
// expression and passed by value to a coroutine is destroyed twice. Pass such
// arguments as named locals (std::move them), or through a plain function.
template <typename Fn>
auto run_blocking(asio::thread_pool& pool, Fn fn) -> Task<std::invoke_result_t<Fn>>;

// Generic variant for any pool: `submit` receives a job to run on some other
// thread; it may refuse (return false), in which case `refused` is returned.
template <typename R, typename Submit, typename Fn>
Task<R> run_elsewhere(Submit submit, Fn fn, R refused);

// Starts every task at once and waits for all; the first error ends the wait at
// once and is rethrown (the others go on running on the loop).
Task<void> gather(std::vector<Task<void>> tasks);
template <typename T>
Task<std::vector<T>> gather_values(std::vector<Task<T>> tasks);

// Runs `task` until it ends or `stopped` answers true, asked at once and then
// every `every`; answers the task's value, or nullopt after a stop. A stopped
// task stays suspended on the loop, which destroys it when the loop ends (a
// child process it waits for is then killed and reaped). An error of the task
// or of `stopped` is rethrown.
template <typename T>
Task<std::optional<T>> unless_stopped(Task<T> task, std::function<bool()> stopped,
                                      std::chrono::steady_clock::duration every);

// ---- implementation ---------------------------------------------------------

namespace detail {
// Lets threads outside the loop wake a task only while the loop still exists.
struct LoopHandle {
    std::mutex m;
    asio::io_context* io = nullptr;
    // Posts `fn` to the loop; drops it when the loop has ended.
    void post(std::function<void()> fn);
};
std::shared_ptr<LoopHandle>& current_loop();

// Wakes a parked timer on its loop when the last copy of a job is gone: after the
// job ran, or when a pool dropped it unrun.
struct Waker {
    Waker() = default;
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    std::shared_ptr<LoopHandle> loop;
    std::function<void()> wake;
    ~Waker() {
        if (loop) loop->post(std::move(wake));
    }
};
template <typename T>
struct Slot {
    std::optional<T> value;
};
template <>
struct Slot<void> {};
}  // namespace detail

template <typename T>
T run_task(std::function<Task<T>()> root) {
    asio::io_context io(1);
    auto handle = std::make_shared<detail::LoopHandle>();
    handle->io = &io;
    auto previous = std::exchange(detail::current_loop(), handle);
    struct Reset {
        std::shared_ptr<detail::LoopHandle> h, prev;
        ~Reset() {
            {
                std::lock_guard lock(h->m);
                h->io = nullptr;
            }
            detail::current_loop() = prev;
        }
    };
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    bool done = false;
    asio::co_spawn(
        io,
        [&]() -> Task<void> {
            if constexpr (std::is_void_v<T>) {
                co_await root();
                result.emplace(0);
            } else {
                result.emplace(co_await root());
            }
        },
        [&](std::exception_ptr e) {
            error = e;
            done = true;
            io.stop();
        });
    {
        Reset reset{handle, previous};
        io.run();
    }
    (void)done;
    // Leftover tasks are destroyed with the io_context at scope exit.
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

namespace detail {
// Result box shared between a task and the job it handed to another thread. The
// timer lives in the task's frame; only the loop thread touches `timer`.
template <typename R>
struct Handoff {
    // Written by the job's thread before `ran` is set (release); read by the
    // task only after it saw `ran` (acquire). A task woken early (its wait was
    // cancelled) finds `ran` false and reads nothing else.
    std::exception_ptr error;
    std::atomic<bool> ran{false};
    std::conditional_t<std::is_void_v<R>, int, std::optional<R>> value{};
    asio::steady_timer* timer = nullptr;
};

template <typename R, typename Fn>
auto make_job(std::shared_ptr<Handoff<R>> h, Fn fn) {
    auto waker = std::make_shared<Waker>();
    waker->loop = current_loop();
    waker->wake = [h] {
        if (h->timer) h->timer->cancel();
    };
    return [h, fn = std::move(fn), waker = std::move(waker)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) fn();
            else h->value.emplace(fn());
        } catch (...) {
            h->error = std::current_exception();
        }
        h->ran.store(true, std::memory_order_release);
    };
}

template <typename R>
Task<void> await_handoff(std::shared_ptr<Handoff<R>> h, asio::steady_timer& timer) {
    struct Clear {
        Handoff<R>* h;
        ~Clear() { h->timer = nullptr; }
    } clear{h.get()};
    while (!h->ran.load(std::memory_order_acquire)) {
        std::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) break;  // never: the timer has no expiry
        if (!h->ran.load(std::memory_order_acquire)) break;  // dropped, or the wait was cancelled
    }
}
}  // namespace detail

namespace detail {
template <typename R>
Task<R> run_blocking_impl(asio::thread_pool& pool, std::function<R()> fn) {
    asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    auto h = std::make_shared<detail::Handoff<R>>();
    h->timer = &timer;
    asio::post(pool, make_job<R>(h, std::move(fn)));
    co_await await_handoff<R>(h, timer);
    if (!h->ran.load(std::memory_order_acquire)) throw std::runtime_error("blocking job was dropped");
    if (h->error) std::rethrow_exception(h->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*h->value);
}

template <typename R>
Task<R> run_elsewhere_impl(std::function<bool(std::function<void()>)> submit, std::function<R()> fn, R refused) {
    asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    auto h = std::make_shared<detail::Handoff<R>>();
    h->timer = &timer;
    if (!submit(make_job<R>(h, std::move(fn)))) {
        h->timer = nullptr;
        co_return refused;
    }
    co_await await_handoff<R>(h, timer);
    if (!h->ran.load(std::memory_order_acquire)) co_return refused;  // dropped unrun, or the wait was cancelled
    if (h->error) std::rethrow_exception(h->error);
    co_return std::move(*h->value);
}
}  // namespace detail

// Plain functions in front of the coroutines: GCC 12 destroys a closure twice
// when it is passed straight into a coroutine parameter inside a co_await
// expression; passing it through an ordinary call first avoids that.
template <typename Fn>
auto run_blocking(asio::thread_pool& pool, Fn fn) -> Task<std::invoke_result_t<Fn>> {
    using R = std::invoke_result_t<Fn>;
    return detail::run_blocking_impl<R>(pool, std::function<R()>(std::move(fn)));
}

template <typename R, typename Submit, typename Fn>
Task<R> run_elsewhere(Submit submit, Fn fn, R refused) {
    return detail::run_elsewhere_impl<R>(std::function<bool(std::function<void()>)>(std::move(submit)),
                                         std::function<R()>(std::move(fn)), std::move(refused));
}

namespace detail {
// The state a stoppable task shares with the one waiting for it.
template <typename T>
struct Race {
    explicit Race(Executor ex) : wake(std::move(ex)) {}
    asio::steady_timer wake;  // the waiter's poll; cancelled when the task ends
    std::optional<T> value;
    std::exception_ptr error;
    bool ended = false;
};

template <typename T>
Task<void> run_into(Task<T> task, std::shared_ptr<Race<T>> race) {
    race->value.emplace(co_await std::move(task));
}
}  // namespace detail

template <typename T>
Task<std::optional<T>> unless_stopped(Task<T> task, std::function<bool()> stopped,
                                      std::chrono::steady_clock::duration every) {
    auto ex = co_await asio::this_coro::executor;
    auto race = std::make_shared<detail::Race<T>>(ex);
    asio::co_spawn(ex, detail::run_into<T>(std::move(task), race), [race](std::exception_ptr e) {
        race->error = e;
        race->ended = true;
        race->wake.cancel();
    });
    while (!race->ended) {
        if (stopped()) co_return std::nullopt;
        race->wake.expires_after(every);
        std::error_code ec;
        co_await race->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (race->error) std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

template <typename T>
Task<std::vector<T>> gather_values(std::vector<Task<T>> tasks) {
    auto ex = co_await asio::this_coro::executor;
    auto results = std::make_shared<std::vector<std::optional<T>>>(tasks.size());
    std::vector<Task<void>> wrapped;
    wrapped.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        wrapped.push_back([](Task<T> t, std::shared_ptr<std::vector<std::optional<T>>> r, std::size_t idx) -> Task<void> {
            (*r)[idx].emplace(co_await std::move(t));
        }(std::move(tasks[i]), results, i));
    }
    co_await gather(std::move(wrapped));
    std::vector<T> out;
    out.reserve(results->size());
    for (auto& v : *results) out.push_back(std::move(*v));
    co_return out;
}

}  // namespace kestrovan::scan
