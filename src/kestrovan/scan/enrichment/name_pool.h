// The name-resolution pool: threads for blocking name look-ups, started on
// demand up to a maximum and kept for reuse, with queued jobs that a caller can
// withdraw and a one-way shut-down.
//
// Thread safety: every member may be called from any thread; `shutdown` must not
// be called from one of the pool's own threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrovan/scan/enrichment/deadline.h"
#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

inline constexpr std::size_t NAME_RESOLVE_WORKERS = 60;
inline constexpr const char* NAME_THREAD_PREFIX = "kestrovan-nameres";

class NamePool final {
public:
    NamePool(std::size_t max_workers, std::string name_prefix);
    ~NamePool();  // shuts down
    NamePool(const NamePool&) = delete;
    NamePool& operator=(const NamePool&) = delete;

    // Queues `job`; its id, or none once the pool is shut down.
    std::optional<std::uint64_t> submit(std::function<void()> job);
    // Drops the job while it still waits in the queue; false once it has started.
    bool withdraw(std::uint64_t id);
    // Drops every queued job, refuses new ones, waits for running ones and ends
    // every thread. Later calls return at once.
    void shutdown();
    bool is_shut_down() const;

    std::size_t max_workers() const { return _max; }
    std::size_t thread_count() const;
    std::size_t busy() const;
    std::size_t queued() const;
    // Logical names of the threads started so far ("<prefix>_0", ...). The OS
    // name of each thread is its logical name cut to 15 bytes.
    std::vector<std::string> thread_names() const;
    // Logical name of the calling thread when it is a pool thread, else empty.
    static std::string current_thread_name();

private:
    struct Job {
        std::uint64_t id;
        std::function<void()> fn;
    };
    void spawn_locked();
    void work(std::string name);

    const std::size_t _max;
    const std::string _prefix;
    mutable std::mutex _m;
    std::condition_variable _cv;
    std::deque<Job> _queue;
    std::vector<std::thread> _threads;
    std::vector<std::string> _names;
    std::size_t _idle = 0;
    std::size_t _busy = 0;
    std::uint64_t _next_id = 1;
    bool _shut = false;
};

// The process-wide pool of `NAME_RESOLVE_WORKERS` threads named
// "kestrovan-nameres_N"; created empty on first use.
NamePool& NAME_EXECUTOR();

// Shuts `NAME_EXECUTOR` down; for the application's exit. Idempotent.
void shutdown_name_executor();

// Runs `fn` on `pool` and waits at most `bound` seconds, counted from the
// submission (queueing included). `fallback` when the pool refuses the job, the
// bound expires (a job still queued is withdrawn and never runs; a running one
// runs on and its result is dropped) or `fn` throws.
template <typename R>
Task<R> run_on_pool_for(NamePool& pool, std::function<R()> fn, R fallback, double bound) {
    auto id = std::make_shared<std::optional<std::uint64_t>>();
    std::function<bool(std::function<void()>)> submit = [&pool, id](std::function<void()> job) {
        *id = pool.submit(std::move(job));
        return id->has_value();
    };
    std::optional<R> got;
    bool failed = false;
    try {
        got = co_await within(run_elsewhere<R>(std::move(submit), std::move(fn), fallback), seconds_to_duration(bound));
    } catch (const std::exception&) {
        failed = true;
    }
    if (!got && *id) pool.withdraw(**id);
    if (failed || !got) co_return fallback;
    co_return std::move(*got);
}

}  // namespace kestrovan::scan
