// Bounded waits on the scan task loop, for the enrichment look-ups.
#pragma once

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "kestrovan/scan/loop.h"

namespace kestrovan::scan {

// Seconds (any real, negatives as zero) as a loop duration.
inline std::chrono::steady_clock::duration seconds_to_duration(double seconds) {
    if (!(seconds > 0)) return std::chrono::steady_clock::duration::zero();
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Runs `task` for at most `limit`: its value, or none when the limit passed first
// (the task is then cancelled and has ended when this returns). An error of the
// task ends the wait at once and is rethrown. T must be default-constructible.
template <typename T>
Task<std::optional<T>> within(Task<T> task, std::chrono::steady_clock::duration limit) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, limit);
    auto [order, error, value, timer_ec] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, std::move(task), asio::experimental::deferred),
                                                         timer.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timer_ec;
    if (order[0] != 0) co_return std::nullopt;
    if (error) std::rethrow_exception(error);
    co_return std::optional<T>(std::move(value));
}

// True when the calling task has been asked to stop.
inline Task<bool> stop_requested() {
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace kestrovan::scan
