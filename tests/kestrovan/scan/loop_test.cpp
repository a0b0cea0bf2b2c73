/*
 * Exercises the coroutine loop: a bounded semaphore, gathering of tasks, blocking work on a thread
 * pool and hand-offs to foreign executors. Each test drives a root coroutine with run_task, which
 * blocks until the root ends and passes on its value or exception. Pools are declared outside the
 * root, because a pool job may still be running when its loop has gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kestrovan/scan/loop.h"

using namespace kestrovan::scan;
using namespace std::chrono_literals;

TEST(TaskLoop, SemaphoreIsFifoAndBounded) {
    std::vector<int> order;
    std::size_t peak = 0;
    run_task<void>([&]() -> Task<void> {
        auto ex = co_await asio::this_coro::executor;
        AsyncSemaphore sem(ex, 3);
        std::vector<Task<void>> tasks;
        // Ten tasks compete for three permits, so the later ones have to queue; the ids are
        // recorded on admission, which makes the queue order visible.
        for (int i = 0; i < 10; ++i) {
            // The lambda captures nothing and takes its data as parameters. The closure is a
            // temporary that dies before the task runs, while parameters are kept in the
            // coroutine's frame.
            tasks.push_back([](AsyncSemaphore& s, std::vector<int>& ord, int id) -> Task<void> {
                // The permit is held until the coroutine ends, so it spans the sleep below and
                // keeps the others waiting.
                auto permit = co_await s.acquire();
                ord.push_back(id);
                co_await sleep_for(2ms);
            }(sem, order, i));
        }
        co_await gather(std::move(tasks));
        // The semaphore lives inside the root, so its peak is copied out before the root ends.
        peak = sem.peak_in_use();
        EXPECT_EQ(sem.in_use(), 0u);
    });
    EXPECT_EQ(peak, 3u);
    std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(order, expected);
}

TEST(TaskLoop, GatherFailsFastWithFirstError) {
    std::atomic<bool> slow_finished{false};
    EXPECT_THROW(run_task<void>([&]() -> Task<void> {
                     std::vector<Task<void>> tasks;
                     tasks.push_back([](std::atomic<bool>& f) -> Task<void> {
                         // Long enough that only cancellation can explain a quick end of the test.
                         co_await sleep_for(10s);
                         f = true;
                     }(slow_finished));
                     tasks.push_back([]() -> Task<void> {
                         co_await sleep_for(1ms);
                         throw std::runtime_error("boom");
                     }());
                     co_await gather(std::move(tasks));
                 }),
                 std::runtime_error);
    // The root ended: the slow task was destroyed, not resumed.
    EXPECT_FALSE(slow_finished);
}

TEST(TaskLoop, BlockingCallsRunOnThePoolAndResumeOnTheLoop) {
    asio::thread_pool pool(2);
    auto loop_thread = std::this_thread::get_id();
    auto values = run_task<std::vector<int>>([&]() -> Task<std::vector<int>> {
        std::vector<Task<int>> tasks;
        for (int i = 0; i < 4; ++i)
            tasks.push_back([](asio::thread_pool& p, int v, std::thread::id loop) -> Task<int> {
                // The job runs on a pool thread and the code after the await is back on the loop's
                // thread; the two id checks pin both sides.
                int r = co_await run_blocking(p, [v, loop] {
                    EXPECT_NE(std::this_thread::get_id(), loop);
                    std::this_thread::sleep_for(5ms);
                    return v * 2;
                });
                EXPECT_EQ(std::this_thread::get_id(), loop);
                co_return r;
            }(pool, i, loop_thread));
        co_return co_await gather_values(std::move(tasks));
    });
    // Results follow the order of the tasks, not the order in which the two pool threads finish
    // them.
    EXPECT_EQ(values, (std::vector<int>{0, 2, 4, 6}));
    // An exception thrown on a pool thread has to reach the awaiting task with its type intact.
    EXPECT_THROW(run_task<int>([&]() -> Task<int> {
                     co_return co_await run_blocking(pool, []() -> int { throw std::logic_error("x"); });
                 }),
                 std::logic_error);
}

TEST(TaskLoop, JobOutlivingItsLoopIsHarmless) {
    asio::thread_pool pool(1);
    std::atomic<bool> ran{false};
    run_task<void>([&]() -> Task<void> {
        // Start a slow job and end the root without awaiting it.
        asio::co_spawn(co_await asio::this_coro::executor,
                       run_blocking(pool, [&] {
                           // The sleep keeps the job busy after the root has returned, so its
                           // completion finds no loop waiting for it.
                           std::this_thread::sleep_for(50ms);
                           ran = true;
                       }),
                       asio::detached);
        co_return;
    });
    // The job writes to `ran` by reference, so it has to finish before the check and before the
    // variable goes away.
    pool.join();
    EXPECT_TRUE(ran);
}

TEST(TaskLoop, RefusedAndDroppedHandOffs) {
    int r = run_task<int>([&]() -> Task<int> {
        // Returning false refuses the job, so the task gets the fallback, -1, and not the 1 the
        // job would have produced.
        co_return co_await run_elsewhere<int>([](std::function<void()>) { return false; }, [] { return 1; }, -1);
    });
    EXPECT_EQ(r, -1);
    // Accepted but dropped without running: the task still resumes.
    r = run_task<int>([&]() -> Task<int> {
        // Clearing the function destroys the job unrun although true is returned; the fallback,
        // -2, then has to resume the task.
        co_return co_await run_elsewhere<int>([](std::function<void()> job) { job = nullptr; return true; },
                                              [] { return 1; }, -2);
    });
    EXPECT_EQ(r, -2);
}
