// The thread pool's life: a pool released inside one of its own jobs.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "kestrovan/scan/thread_pool.h"
#include "support/threads.h"

using namespace kestrovan::scan;
using namespace std::chrono_literals;

namespace {

bool pool_threads_remain(const std::string& prefix) {
    for (const std::string& name : kestrovan::test::process_thread_names())
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// The last owner lets go on a pool thread while the pool's other thread is
// still busy: the pool shuts down, joins that thread before the release
// returns, and the releasing thread ends by itself.
TEST(ThreadPoolTest, ReleasedInsideItsOwnJobJoinsItsOtherThreadAndEnds) {
    struct LastOwner {
        std::shared_ptr<ThreadPool> pool;
        const std::atomic<bool>* other_done = nullptr;
        std::atomic<bool>* joined_first = nullptr;
        std::atomic<bool>* released = nullptr;
        ~LastOwner() {
            pool.reset();
            *joined_first = other_done->load();
            *released = true;
        }
    };
    const kestrovan::test::SaturatedCores load;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        auto pool = std::make_shared<ThreadPool>(2, "test-release");
        std::atomic<bool> go{false}, other_done{false}, joined_first{false}, released{false};
        ASSERT_TRUE(pool->submit([&] {
            while (!go) std::this_thread::yield();
            std::this_thread::sleep_for(1ms);
            other_done = true;
        }));
        auto owner = std::make_shared<LastOwner>();
        owner->pool = pool;
        owner->other_done = &other_done;
        owner->joined_first = &joined_first;
        owner->released = &released;
        ASSERT_TRUE(pool->submit([&go, owner = std::move(owner)] {
            while (!go) std::this_thread::yield();
        }));
        EXPECT_EQ(pool->thread_count(), 2u);
        pool.reset();
        go = true;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!released && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(released);
        EXPECT_TRUE(joined_first);
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pool_threads_remain("test-release") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(pool_threads_remain("test-release"));
}

}  // namespace
