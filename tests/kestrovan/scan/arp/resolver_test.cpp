// The pooled resolver's attempts, MAC checks and pool rules, with injected
// lookups; and the Linux resolver's decisions from neighbour-table entries.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "kestrovan/errors.h"
#include "kestrovan/scan/arp/resolver_linux.h"
#include "kestrovan/scan/arp/resolver.h"
#include "kestrovan/scan/loop.h"
#include "support/log_capture.h"
#include "support/bytes.h"
#include "support/threads.h"

using namespace kestrovan::scan;
using namespace kestrovan::scan::arp;
using namespace std::chrono_literals;

namespace {

using kestrovan::test::bytes;

// The number of tries has no default here, because the tests below depend on it.
std::optional<QString> resolve_now(ArpResolver& r, const QString& ip, int retries) {
    return run_task<std::optional<QString>>([&]() -> Task<std::optional<QString>> { co_return co_await r.resolve(ip, retries); });
}

// An answer counts when the return code is 0 and it holds at least six bytes that are not all
// zero. Bytes past the sixth are ignored, so the eight-byte case gives the same text as the
// six-byte one. A non-zero code such as 31 voids even a well-formed MAC.
TEST(ArpFormatMac, ChecksAndFormatsOneAnswer) {
    const QByteArray mac = bytes({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
    struct Case {
        int rc;
        QByteArray b;
        std::optional<QString> expected;
    } cases[] = {
        {0, mac, QString("00:1A:2B:3C:4D:5E")},
        {0, mac + bytes({0xff, 0xee}), QString("00:1A:2B:3C:4D:5E")},
        {0, mac.left(4), std::nullopt},
        {0, QByteArray(6, '\0'), std::nullopt},
        {0, {}, std::nullopt},
        {31, mac, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(_format_mac(c.rc, c.b), c.expected) << c.rc << " " << c.b.toHex().toStdString();
}

// Stands in for the system lookup: plays back prepared answers and records the attempt number of
// each call. The mutex is needed because lookups run on pool threads. The function from fn()
// points back at this object, which therefore has to outlive the resolver using it.
struct Scripted {
    std::mutex m;
    std::vector<LookupAnswer> answers;  // by attempt; the last repeats
    std::vector<int> attempts_seen;
    bool throw_always = false;
    LookupFn fn() {
        return [this](const QString&, int attempt) {
            std::lock_guard lock(m);
            attempts_seen.push_back(attempt);
            // Thrown after the attempt is recorded, and before answers is touched, so a throwing
            // script may leave the list empty.
            if (throw_always) throw kestrovan::ValueError(QString("bad address"));
            // The call count, less one, is the index, held at the last answer. With a single
            // answer, the third call takes min(2, 0) = 0. The list must not be empty, or size() -
            // 1 would wrap around and the index would run past the end.
            return answers[std::min<std::size_t>(attempts_seen.size() - 1, answers.size() - 1)];
        };
    }
};

// Zero or negative retries still make one attempt. Pauses of 100 ms fall between attempts, not
// after the last: three failures cost two pauses, and a success at once costs none. A success on
// the second attempt ends the series after one pause.
TEST(PooledArpResolver, AttemptsAndPauses) {
    const LookupAnswer fail{1, {}};
    const LookupAnswer ok{0, bytes({2, 0, 0, 0, 0, 9})};
    struct Case {
        int retries;
        std::vector<LookupAnswer> answers;
        std::size_t calls;
        std::optional<QString> expected;
        int pauses;
    } cases[] = {
        {0, {fail}, 1, std::nullopt, 0},
        {-3, {fail}, 1, std::nullopt, 0},
        {3, {fail}, 3, std::nullopt, 2},
        {2, {ok}, 1, QString("02:00:00:00:00:09"), 0},
        {2, {fail, ok}, 2, QString("02:00:00:00:00:09"), 1},
    };
    auto pool = std::make_shared<WorkerPool>(4, "test-arp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retries);
        Scripted s;
        s.answers = c.answers;
        PooledArpResolver r(s.fn(), pool);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(resolve_now(r, "10.0.0.1", c.retries), c.expected);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(s.attempts_seen.size(), c.calls);
        // Attempt numbers start at 1, which the Linux resolver relies on to tell a first look from
        // a retry.
        for (std::size_t i = 0; i < s.attempts_seen.size(); ++i) EXPECT_EQ(s.attempts_seen[i], static_cast<int>(i) + 1);
        // The lower bound proves that the pauses took place: two pauses need at least 200 ms. The
        // upper bound adds two seconds of slack for a busy machine.
        EXPECT_GE(took, c.pauses * 100ms);
        EXPECT_LT(took, c.pauses * 100ms + 2s);
    }
}

TEST(PooledArpResolver, ErrorsBecomeAbsentWithOneDebugLinePerAttempt) {
    kestrovan::test::LogCapture logs;
    Scripted s;
    s.throw_always = true;
    // The third argument is the label that opens each log line.
    PooledArpResolver r(s.fn(), std::make_shared<WorkerPool>(2, "test-arp"), "SendARP");
    EXPECT_EQ(resolve_now(r, "not-an-ip", 2), std::nullopt);
    const auto lines = logs.messages(kestrovan::log::Level::Debug, "kestrovan.scan.arp");
    // Two attempts give exactly two lines, so the final absent result adds none at this level.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "SendARP(not-an-ip) attempt 1 errored: bad address");
    EXPECT_EQ(lines[1], "SendARP(not-an-ip) attempt 2 errored: bad address");
}

TEST(PooledArpResolver, ShutDownPoolAnswersAbsent) {
    auto pool = std::make_shared<WorkerPool>(2, "test-arp");
    const auto t0 = std::chrono::steady_clock::now();
    pool->shutdown();  // never ran a lookup: returns at once
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    // Constructing the pool started no thread, so shutdown had nothing to join.
    EXPECT_EQ(pool->thread_count(), 0u);
    std::atomic<int> calls{0};
    PooledArpResolver r([&](const QString&, int) { ++calls; return LookupAnswer{0, bytes({2, 1, 1, 1, 1, 1})}; }, pool);
    // A pool that refuses the job has to end the coroutine with an absent result, not leave it
    // waiting for an answer that cannot come.
    EXPECT_EQ(resolve_now(r, "10.0.0.1", 2), std::nullopt);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_FALSE(pool->submit([] {}));
}

TEST(PooledArpResolver, ShutdownAwaitsRunningAndDropsQueued) {
    // With a single worker the second job must stay queued for as long as the first one spins.
    auto pool = std::make_shared<WorkerPool>(1, "test-arp");
    std::atomic<bool> release{false}, started{false}, second_ran{false}, first_done{false};
    ASSERT_TRUE(pool->submit([&] {
        started = true;
        while (!release) std::this_thread::sleep_for(1ms);
        first_done = true;
    }));
    ASSERT_TRUE(pool->submit([&] { second_ran = true; }));
    while (!started) std::this_thread::sleep_for(1ms);
    // Release has to come from another thread, because shutdown() blocks this one until the
    // running job ends. It also has to come after the shutdown flag is set: freed earlier, the
    // worker could pick up the second job before it is dropped. The wait is bounded, so release is
    // set in the end even if the flag never shows.
    std::thread releaser([&] {  // once the shutdown has begun
        kestrovan::test::wait_until([&] { return pool->is_shut_down(); }, 60s);
        release = true;
    });
    pool->shutdown();
    // Seeing this set right after shutdown() returns proves that the call waited for the running
    // job.
    EXPECT_TRUE(first_done.load());
    EXPECT_FALSE(second_ran.load());
    releaser.join();
}

TEST(PooledArpResolver, AtMostTwentyLookupsAtOnceOnNamedThreads) {
    auto pool = std::make_shared<WorkerPool>(MAX_WORKERS, THREAD_NAME_PREFIX);
    std::atomic<int> running{0}, peak{0}, started{0};
    std::mutex m;
    std::set<QString> names;
    PooledArpResolver r(
        [&](const QString&, int) {
            const int now = ++running;
            int p = peak.load();
            // Raises the peak without a lock. When another thread changes it first, the exchange
            // fails and reloads p: with now 5 and p 3, a rival's 4 makes p 4 and the loop tries
            // again. It ends once p is at least now.
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            {
                std::lock_guard lock(m);
                names.insert(WorkerPool::current_thread_name().value_or("?"));
            }
            // Hold every thread until twenty run at once (or all have started), so
            // a slow thread start on a loaded machine cannot leave a thread idle.
            ++started;
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            // The started test frees the tail of the run. Once all thirty have begun and some have
            // finished, fewer than twenty remain, so the running count cannot reach twenty again
            // and the rest would sit out the deadline.
            while (running.load() < 20 && started.load() < 30 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            --running;
            return LookupAnswer{1, {}};
        },
        pool);
    run_task<void>([&]() -> Task<void> {
        std::vector<Task<std::optional<QString>>> tasks;
        // One attempt each makes thirty lookups in all, ten more than the pool has threads, so
        // some must queue.
        for (int i = 0; i < 30; ++i) tasks.push_back(r.resolve(QString("10.0.0.%1").arg(i + 1), 1));
        co_await gather_values(std::move(tasks));
    });
    EXPECT_LE(peak.load(), 20);
    // Twenty distinct names for twenty threads: each thread has its own, numbered from 0 to 19.
    EXPECT_EQ(pool->thread_count(), 20u);
    EXPECT_EQ(names.size(), 20u);
    EXPECT_TRUE(names.count("kestrovan-sendarp_0"));
    EXPECT_TRUE(names.count("kestrovan-sendarp_19"));
}

// A resolver holding the only reference to its pool is destroyed as its
// look-up's answer arrives: the finished job, run on a pool thread, then holds
// the last reference, so the pool is released on one of its own threads. That
// thread must end cleanly, reading nothing the release freed.
TEST(PooledArpResolver, PoolReleasedOnItsOwnThreadEndsThatThreadCleanly) {
    const kestrovan::test::SaturatedCores load;
    const LookupAnswer ok{0, bytes({2, 0, 0, 0, 0, 5})};
    // Who drops the last pool reference depends on timing, so one round proves little; each repeat
    // is another chance for the pool thread to be the one.
    for (int round = 0; round < 200; ++round) {
        auto r = std::make_unique<PooledArpResolver>([&](const QString&, int) { return ok; },
                                                     std::make_shared<WorkerPool>(1, "test-arp-own"));
        ASSERT_EQ(resolve_now(*r, "10.0.0.5", 1), QString("02:00:00:00:00:05"));
        // Drops the resolver's own reference to the pool straight after the answer, while the
        // finished job may still hold another.
        r.reset();
    }
    // Counts threads by the start of their name, so the number that the pool appends does not
    // matter.
    const auto own_threads = [] {
        int n = 0;
        for (const std::string& name : kestrovan::test::process_thread_names()) n += name.rfind("test-arp-own", 0) == 0;
        return n;
    };
    // A thread may still be on its way out when the last round returns, so its end is waited for
    // and not expected at once.
    EXPECT_TRUE(kestrovan::test::wait_until([&] { return own_threads() == 0; }, 10s)) << own_threads();
}

TEST(ArpResolverFactory, NewResolversShareTheOnePool) {
    auto a = get_arp_resolver();
    auto b = get_arp_resolver();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(executor_created());
    EXPECT_EQ(_executor().get(), _executor().get());
}

// ---- the Linux resolver's decisions ------------------------------------------

TEST(LinuxArpNextStep, FromTheNeighbourEntry) {
    const LinuxArpOptions o;  // answer wait 1 s, trust 5 s, failed recent 10 s
    const QByteArray mac = bytes({2, 0, 0, 0, 0, 7});
    using ms = std::chrono::milliseconds;
    // The incomplete and failed rows differ in the last duration and the attempt number. With
    // these defaults a failure 3.2 s old is inside the 10 s limit and means absent, while one 60 s
    // old is asked again. On attempt 2 the same 3.2 s failure triggers a new request. A reachable
    // entry confirmed 20 s ago is past the 5 s of trust and must be verified first.
    struct Case {
        const char* what;
        std::optional<NeighbourEntry> entry;
        int attempt;
        NextStep expected;
    } cases[] = {
        {"no entry", std::nullopt, 1, NextStep::Trigger},
        {"reachable, fresh", NeighbourEntry{NUD_REACHABLE_, mac, ms(200), ms(200)}, 1, NextStep::Answer},
        {"reachable, old confirmation", NeighbourEntry{NUD_REACHABLE_, mac, ms(20000), ms(20000)}, 1, NextStep::Verify},
        {"stale", NeighbourEntry{NUD_STALE_, mac, ms(100), ms(100)}, 1, NextStep::Verify},
        {"delay", NeighbourEntry{NUD_DELAY_, mac, ms(100), ms(100)}, 1, NextStep::Verify},
        {"probe", NeighbourEntry{NUD_PROBE_, mac, ms(100), ms(100)}, 1, NextStep::Verify},
        {"permanent", NeighbourEntry{NUD_PERMANENT_, mac, ms(0), ms(0)}, 1, NextStep::Answer},
        {"incomplete at one second: the second request's reply may follow",
         NeighbourEntry{NUD_INCOMPLETE_, {}, ms(0), ms(1000)}, 1, NextStep::Wait},
        {"incomplete past the second request", NeighbourEntry{NUD_INCOMPLETE_, {}, ms(0), ms(1030)}, 1, NextStep::Absent},
        {"incomplete, just started", NeighbourEntry{NUD_INCOMPLETE_, {}, ms(0), ms(100)}, 1, NextStep::Wait},
        {"incomplete, retry asks again", NeighbourEntry{NUD_INCOMPLETE_, {}, ms(0), ms(1500)}, 2, NextStep::Trigger},
        {"failed, recent", NeighbourEntry{NUD_FAILED_, {}, ms(0), ms(3200)}, 1, NextStep::Absent},
        {"failed, long ago", NeighbourEntry{NUD_FAILED_, {}, ms(0), ms(60000)}, 1, NextStep::Trigger},
        {"failed, retry asks again", NeighbourEntry{NUD_FAILED_, {}, ms(0), ms(3200)}, 2, NextStep::Trigger},
        {"noarp", NeighbourEntry{NUD_NOARP_, {}, ms(0), ms(0)}, 1, NextStep::Absent},
    };
    for (const auto& c : cases) EXPECT_EQ(next_step(c.entry, c.attempt, o), c.expected) << c.what;

    // A wait shorter than the kernel's retransmit time ends at that wait.
    LinuxArpOptions short_wait;
    // At 200 ms the limit is exact: an entry 100 ms old still waits and one 200 ms old is absent.
    // The default one-second wait behaves otherwise, still waiting at 1000 ms and giving up by
    // 1030 ms.
    short_wait.answer_wait = ms(200);
    EXPECT_EQ(next_step(NeighbourEntry{NUD_INCOMPLETE_, {}, ms(0), ms(100)}, 1, short_wait), NextStep::Wait);
    EXPECT_EQ(next_step(NeighbourEntry{NUD_INCOMPLETE_, {}, ms(0), ms(200)}, 1, short_wait), NextStep::Absent);
}

TEST(LinuxArpNextStep, ArpingReplyLine) {
    // The heading line also names the target and the scanner's address, but the MAC stands in the
    // reply line. Its mixed-case hex digits must parse alike.
    const QByteArray out =
        "ARPING 10.1.2.4 from 10.1.2.254 eth0\n"
        "Unicast reply from 10.1.2.4 [02:AA:bb:CC:DD:EE]  0.581ms\n"
        "Sent 1 probes (1 broadcast(s))\nReceived 1 response(s)\n";
    EXPECT_EQ(parse_arping_reply(out, "10.1.2.4"), std::optional<QByteArray>(bytes({2, 0xaa, 0xbb, 0xcc, 0xdd, 0xee})));
    EXPECT_EQ(parse_arping_reply(out, "10.1.2.44"), std::nullopt);  // a reply for another address
    // Without a reply line there is no answer, even though the program printed its summary.
    EXPECT_EQ(parse_arping_reply("Sent 1 probes (1 broadcast(s))\nReceived 0 response(s)\n", "10.1.2.4"), std::nullopt);
}

TEST(LinuxArpLookup, TextThatIsNotAnAddressRaises) {
    // An octet above 255 and one with a leading zero are refused like plain words; some parsers
    // would read 010 as octal. The pooled resolver turns such an error into an absent result.
    for (const char* bad : {"not-an-ip", "10.0.0.256", "010.0.0.1", ""})
        EXPECT_THROW(kernel_lookup(bad, 1, LinuxArpOptions{}), kestrovan::ValueError) << bad;
}

}  // namespace

// A sweep may hold three quarters of the kernel's table, over the three
// seconds an unanswered address keeps its entry; the Linux resolver asks for it.
TEST(ProbeBudgetTest, ThreeQuartersOfTheTableOverTheResolutionWindow) {
    // Three quarters of 1024 is 768. The window is the three seconds plus a quarter second of
    // margin.
    EXPECT_EQ(probe_budget_for_table(1024), (ProbeBudget{768, 3250ms}));
    EXPECT_EQ(probe_budget_for_table(262144), (ProbeBudget{196608, 3250ms}));
    // Three quarters of 16 would be 12, so a lower limit of 64 addresses applies to tiny tables.
    EXPECT_EQ(probe_budget_for_table(16).addresses, 64u);
    EXPECT_TRUE(make_linux_resolver({})->probe_budget());
    // A budget given in the options is used as it stands, in place of the one derived from the
    // table.
    EXPECT_EQ(make_linux_resolver({.probe_budget = ProbeBudget{9, 10ms}})->probe_budget(), (ProbeBudget{9, 10ms}));
    PooledArpResolver plain([](const QString&, int) { return LookupAnswer{}; });
    EXPECT_FALSE(plain.probe_budget());  // Windows: SendARP needs no pacing
}
