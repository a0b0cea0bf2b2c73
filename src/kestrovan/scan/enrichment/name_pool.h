// The name-resolution pool: threads for blocking name look-ups (see
// ThreadPool for their life and thread safety), and the process-wide one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "kestrovan/scan/enrichment/deadline.h"
#include "kestrovan/scan/loop.h"
#include "kestrovan/scan/thread_pool.h"

namespace kestrovan::scan {

inline constexpr std::size_t NAME_RESOLVE_WORKERS = 60;
inline constexpr const char* NAME_THREAD_PREFIX = "kestrovan-nameres";

using NamePool = ThreadPool;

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
