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
        std::atomic<bool>* dropping = nullptr;
        const std::atomic<bool>* other_done = nullptr;
        std::atomic<bool>* joined_first = nullptr;
        std::atomic<bool>* released = nullptr;
        ~LastOwner() {
            *dropping = true;  // the other job ends only after this
            pool.reset();
            *joined_first = other_done->load();
            *released = true;
        }
    };
    const kestrovan::test::SaturatedCores load;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        auto pool = std::make_shared<ThreadPool>(2, "test-release");
        std::atomic<bool> go{false}, dropping{false}, other_done{false}, joined_first{false}, released{false};
        ASSERT_TRUE(pool->submit([&] {
            while (!dropping) std::this_thread::yield();
            other_done = true;
        }));
        auto owner = std::make_shared<LastOwner>();
        owner->pool = pool;
        owner->dropping = &dropping;
        owner->other_done = &other_done;
        owner->joined_first = &joined_first;
        owner->released = &released;
        ASSERT_TRUE(pool->submit([&go, owner = std::move(owner)] {
            while (!go) std::this_thread::yield();
        }));
        EXPECT_EQ(pool->thread_count(), 2u);
        pool.reset();
        go = true;
        ASSERT_TRUE(kestrovan::test::wait_until([&] { return released.load(); }, 10s));
        EXPECT_TRUE(joined_first);
    }
    EXPECT_TRUE(kestrovan::test::wait_until([] { return !pool_threads_remain("test-release"); }, 10s));
}

}  // namespace
