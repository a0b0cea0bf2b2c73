/*
 * Checks how one host name is chosen from mDNS, NetBIOS and reverse DNS, how names are cleaned,
 * and how blocking look-ups are kept within a time bound on a thread pool. Fake sources with set
 * answers and delays take the place of the network, and run_task drives each coroutine to its end.
 * The pool tests hold threads at a Gate to create hanging, queued and running jobs at known
 * moments. The gate has to be opened before the pool can shut down, because shutdown waits for
 * running jobs.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kestrovan/scan/enrichment/names.h"
#include "support/threads.h"

using namespace kestrovan::scan;
using namespace std::chrono_literals;

namespace {

struct Call {
    QString source;
    double timeout;
};

// A fake source: answers `names[round]` after `delay`, recording each call.
NameLookup fake(QString source, std::vector<QString> names, std::chrono::milliseconds delay, std::vector<Call>& calls) {
    // Kept on the heap because the lambda captures by copy and its call operator is const. The
    // second round calls the same source again and so gets the next name in the list.
    auto round = std::make_shared<std::size_t>(0);
    // The captures live in the lambda object and not in the coroutine frame, so the NameLookup
    // must outlive the task it returns. The vector of calls is held by reference and must live as
    // long too.
    return [=, &calls](QString, double timeout) -> Task<QString> {
        // Recorded before the delay, so the list shows the order in which sources start, not the
        // order in which they answer.
        calls.push_back({source, timeout});
        const std::size_t r = (*round)++;
        co_await sleep_for(delay);
        // A round beyond the end of the list gives an empty name, so an empty list means a source
        // that never answers.
        co_return r < names.size() ? names[r] : QString();
    };
}

// Throws after a suspension, so the error comes out of the awaited task and not out of the call
// that creates it. It records nothing, which matters where calls are counted.
NameLookup failing() {
    return [](QString, double) -> Task<QString> {
        co_await sleep_for(1ms);
        throw std::runtime_error("resolver exploded");
    };
}

// The sources are moved out inside the lambda, so it can serve for one run only.
ResolvedName resolve(NameSources s, double timeout = 1.0) {
    return run_task<ResolvedName>(
        [&]() { return resolve_hostname(QStringLiteral("192.0.2.10"), timeout, std::move(s)); });
}

// Holds pool threads until released.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Once open, the gate stays open: a thread that arrives after release() passes straight
    // through. The predicate also covers spurious wake-ups.
    void wait() {
        std::unique_lock l(m);
        cv.wait(l, [&] { return open; });
    }
    void release() {
        {
            // Set under the mutex, so a waiter cannot check the flag, miss the notification and
            // then sleep for good.
            std::lock_guard l(m);
            open = true;
        }
        cv.notify_all();
    }
};

}  // namespace

// The delays run against the priority. In the first row reverse DNS answers after 1 ms and mDNS
// after 60 ms, yet the mDNS name is returned, so a lower source must not win merely by being
// early.
TEST(ResolveHostname, PriorityDoesNotDependOnArrivalOrder) {
    struct Case {
        const char* what;
        QString mdns, netbios, rdns;
        std::chrono::milliseconds mdns_delay, netbios_delay, rdns_delay;
        ResolvedName expected;
    } cases[] = {
        {"mdns last still wins", "tv.local", "TV", "tv.lan", 60ms, 20ms, 1ms, {"tv.local", NAME_SOURCE_MDNS}},
        {"netbios over a faster rdns", "", "OFFICE-PC", "office-pc.lan", 5ms, 50ms, 1ms,
         {"OFFICE-PC", NAME_SOURCE_NETBIOS}},
        {"rdns alone", "", "", "router.lan", 1ms, 1ms, 30ms, {"router.lan", NAME_SOURCE_RDNS}},
    };
    for (const auto& c : cases) {
        // A new list for each case, since the expected three calls would otherwise add up.
        std::vector<Call> calls;
        const auto got = resolve({fake("mdns", {c.mdns}, c.mdns_delay, calls),
                                  fake("netbios", {c.netbios}, c.netbios_delay, calls),
                                  fake("rdns", {c.rdns}, c.rdns_delay, calls)});
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(calls.size(), 3u) << c.what << ": an answer in round one means no second round";
    }
}

// Round one is blank for all three sources. In round two NetBIOS and reverse DNS both answer, and
// the usual priority picks "NAS".
TEST(ResolveHostname, RetriesOnceWithHalfTheTimeoutOnlyWhenRoundOneIsBlank) {
    std::vector<Call> calls;
    const auto got = resolve({fake("mdns", {"", ""}, 1ms, calls), fake("netbios", {"", "NAS"}, 1ms, calls),
                              fake("rdns", {"", "nas.lan"}, 1ms, calls)},
                             1.0);
    EXPECT_EQ(got, (ResolvedName{"NAS", NAME_SOURCE_NETBIOS}));
    // All six entries are read below. Entries 0 to 2 are round one with 1.0 s, entries 3 to 5
    // round two with 0.5 s.
    ASSERT_EQ(calls.size(), 6u);
    // Started in the order mdns, netbios, rdns; round two at half the time-out.
    const char* order[] = {"mdns", "netbios", "rdns"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(calls[i].source, QString::fromLatin1(order[i % 3]));
        EXPECT_DOUBLE_EQ(calls[i].timeout, i < 3 ? 1.0 : 0.5);
    }
}

// The throwing source in the middle must neither end a round nor prevent the second one. It is
// missing from the count, so two fakes in two rounds make four calls, the last with half of 2.0 s.
TEST(ResolveHostname, BlankInBothRoundsGivesNoNameAndNoSource) {
    std::vector<Call> calls;
    const auto got = resolve({fake("mdns", {}, 1ms, calls), failing(), fake("rdns", {}, 1ms, calls)}, 2.0);
    EXPECT_EQ(got, ResolvedName{});
    EXPECT_FALSE(got.source);
    EXPECT_EQ(calls.size(), 4u);  // two rounds of the two fakes; no third round
    EXPECT_DOUBLE_EQ(calls.back().timeout, 1.0);
}

// The throwing sources finish first, at 1 ms, and the good answer at 5 ms must still be awaited.
TEST(ResolveHostname, AFailingSourceCountsAsNoAnswer) {
    std::vector<Call> calls;
    EXPECT_EQ(resolve({failing(), failing(), fake("rdns", {"gw.lan"}, 5ms, calls)}),
              (ResolvedName{"gw.lan", NAME_SOURCE_RDNS}));
    EXPECT_EQ(resolve({failing(), fake("netbios", {"PC"}, 5ms, calls), failing()}),
              (ResolvedName{"PC", NAME_SOURCE_NETBIOS}));
}

// Control and bidirectional formatting characters are dropped one by one, so the printable rest of
// an escape sequence remains: ESC[31m leaves "[31m". Trimming has to follow the dropping, because
// removed controls can leave white space at the ends. It also has to follow the cut to 255
// characters: 254 letters and a space fill the limit, and the space then goes. A lone dot counts
// as no name.
TEST(HostNameCleaning, HostileNamesReachTheRecordCleanOrNotAtAll) {
    const QString long_name = QString(300, QLatin1Char('a'));
    // 254 letters, then a character outside the BMP (one character, two UTF-16 units), then more.
    const QString astral = QString(254, QLatin1Char('b')) + QString::fromUcs4(U"\U0001F4FA") + QStringLiteral("cc");
    struct Case {
        const char* what;
        QString raw;
        QString expected;
    } cases[] = {
        {"plain name", QStringLiteral("kv-tv.local"), QStringLiteral("kv-tv.local")},
        {"terminal title escape", QStringLiteral("\x1b]0;pwned\x07tv.local"), QStringLiteral("]0;pwnedtv.local")},
        {"colour escape", QStringLiteral("\x1b[31mred\x1b[0m"), QStringLiteral("[31mred[0m")},
        {"NUL inside", QString::fromUtf8("tv\0.local", 9), QStringLiteral("tv.local")},
        {"C0 controls", QStringLiteral("\x01\x08\x0b\x0c\x1c\x1fnas"), QStringLiteral("nas")},
        {"tab inside", QStringLiteral("lab\tpc"), QStringLiteral("labpc")},
        {"CR LF inside", QStringLiteral("printer\r\nX-Injected: 1"), QStringLiteral("printerX-Injected: 1")},
        {"DEL", QStringLiteral("cam\x7f" "01"), QStringLiteral("cam01")},
        {"C1 controls", QStringLiteral("\u0080\u0085\u009bcam\u009f"), QStringLiteral("cam")},
        {"bidi overrides", QStringLiteral("\u202Egpj.exe\u202C\u202A\u202B\u202D"), QStringLiteral("gpj.exe")},
        {"bidi isolates", QStringLiteral("\u2066a\u2067b\u2068c\u2069"), QStringLiteral("abc")},
        {"surrounding white space", QStringLiteral("  \u00a0 hall-tv \u3000"), QStringLiteral("hall-tv")},
        {"inner space kept", QStringLiteral("Living Room TV"), QStringLiteral("Living Room TV")},
        {"white space left by dropped controls", QStringLiteral("\x1b \x07 tv \x00"), QStringLiteral("tv")},
        {"too long", long_name, QString(255, QLatin1Char('a'))},
        {"cut by characters", astral, QString(254, QLatin1Char('b')) + QString::fromUcs4(U"\U0001F4FA")},
        {"cut then trimmed", QString(254, QLatin1Char('c')) + QStringLiteral("  tail"), QString(254, QLatin1Char('c'))},
        {"non-Latin kept", QStringLiteral("\u062a\u0644\u0641\u0627\u0632.local"), QStringLiteral("\u062a\u0644\u0641\u0627\u0632.local")},
        {"only controls", QStringLiteral("\x1b\x07\r\n\x7f\u0090"), QString()},
        {"only white space", QStringLiteral(" \t "), QString()},
        {"root name", QStringLiteral("."), QString()},
        {"root name in white space", QStringLiteral(" .\x00 "), QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_host_name(c.raw), c.expected) << c.what;
}

TEST(HostNameCleaning, ASourceLeftWithNothingGivesWayToTheNext) {
    std::vector<Call> calls;
    // mDNS sends only control characters, NetBIOS the root name: reverse DNS wins, cleaned.
    EXPECT_EQ(resolve({fake("mdns", {QStringLiteral("\x1b\x07\r\n")}, 1ms, calls),
                       fake("netbios", {QStringLiteral(".")}, 1ms, calls),
                       fake("rdns", {QStringLiteral(" gw\x1b[2J.lan\r\n")}, 1ms, calls)}),
              (ResolvedName{QStringLiteral("gw[2J.lan"), NAME_SOURCE_RDNS}));
    // One name survived the cleaning, so there is no second round.
    EXPECT_EQ(calls.size(), 3u);
    // Emptied so that the next count starts from zero. There the first mDNS answer is only a bidi
    // override, which cleans to nothing and counts as blank.
    calls.clear();
    // Nothing usable from anyone in round one: round two runs.
    EXPECT_EQ(resolve({fake("mdns", {QStringLiteral("\u202E"), QStringLiteral("tv.local")}, 1ms, calls),
                       fake("netbios", {}, 1ms, calls), fake("rdns", {}, 1ms, calls)}),
              (ResolvedName{QStringLiteral("tv.local"), NAME_SOURCE_MDNS}));
    EXPECT_EQ(calls.size(), 6u);
}

// A resolver that finds no name may hand back the address itself, and that must not be shown as a
// host name. A look-up that throws gives an empty name as well.
TEST(ReverseDns, PrimaryNameThatIsTheAddressGivesNothing) {
    NamePool pool(2, "test-rdns");
    auto run = [&](ReverseLookup lookup) {
        return run_task<QString>([&]() { return _resolve_rdns("192.168.1.50", 1.0, pool, lookup); });
    };
    EXPECT_EQ(run([](const QString&) { return QStringLiteral("printer.corp.lan"); }), "printer.corp.lan");
    EXPECT_EQ(run([](const QString& ip) { return ip; }), QString());
    EXPECT_EQ(run([](const QString&) -> QString { throw std::runtime_error("no record"); }), QString());
    EXPECT_EQ(system_reverse_lookup("not an address"), QString());
}

// The look-up blocks at the gate for longer than its 0.2 s bound. The caller gets an empty name at
// the bound, but the thread cannot be interrupted and stays busy until the gate opens. The lower
// limit of 190 ms allows for timer rounding, the upper one for a slow machine.
TEST(ReverseDns, HangingResolverIsCutAtItsBoundAndKeepsItsThread) {
    NamePool pool(4, "test-rdns");
    Gate gate;
    std::atomic<bool> finished{false};
    const auto start = std::chrono::steady_clock::now();
    const QString name = run_task<QString>([&]() {
        return _resolve_rdns("192.0.2.1", 0.2, pool, [&](const QString&) {
            gate.wait();
            finished = true;
            return QStringLiteral("late.lan");
        });
    });
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(name, QString());
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(pool.busy(), 1u);  // still running on its pool thread
    // The job holds references to gate and finished, which are destroyed before the pool.
    // Releasing it and waiting in shutdown() keeps it from touching them after their end.
    gate.release();
    pool.shutdown();
    EXPECT_TRUE(finished);
}

// With both threads held at the gate, the look-up can only wait in the queue. When its 0.1 s are
// over it must be taken out again, or it would run later for a caller that has gone.
TEST(NamePoolTest, QueuedJobIsWithdrawnWhenItsBoundExpiresOnASaturatedPool) {
    NamePool pool(2, "test-pool");
    Gate gate;
    // The test waits until this reaches 2. Before that a thread might still be free and would run
    // the look-up that is meant to be queued.
    std::atomic<int> started{0};
    std::atomic<bool> late_job_ran{false};
    for (int i = 0; i < 2; ++i)
        pool.submit([&] {
            ++started;
            gate.wait();
        });
    while (started < 2) std::this_thread::sleep_for(1ms);
    const QString name = run_task<QString>([&]() {
        return _resolve_rdns("192.0.2.2", 0.1, pool, [&](const QString&) {
            late_job_ran = true;
            return QStringLiteral("never.lan");
        });
    });
    EXPECT_EQ(name, QString());
    // Read before the gate opens, so the empty queue is due to the withdrawal and not to a thread
    // that took the job.
    EXPECT_EQ(pool.queued(), 0u);  // withdrawn, not left behind
    gate.release();
    pool.shutdown();
    EXPECT_FALSE(late_job_ran);
    EXPECT_EQ(pool.thread_count(), 2u);  // never more than its maximum
}

// Threads are created by the first job and not by the constructor. The logical name is the prefix
// with a running number. Linux keeps only 15 characters of a thread name, so "kestrovan-nameres_0"
// becomes "kestrovan-namer".
TEST(NamePoolTest, StartsThreadsOnDemandWithLogicalAndShortOsNames) {
    NamePool pool(60, NAME_THREAD_PREFIX);
    EXPECT_EQ(pool.thread_count(), 0u);
    std::string logical, os_name;
    const bool ran = run_task<bool>([&]() {
        // The false before the time bound is the result if the job does not finish in time, so a
        // true result shows that the job ran and filled both strings.
        return run_on_pool_for<bool>(
            pool,
            [&] {
                logical = NamePool::current_thread_name();
                char buf[32] = {};
                pthread_getname_np(pthread_self(), buf, sizeof buf);
                os_name = buf;
                return true;
            },
            false, 5.0);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(pool.thread_count(), 1u);
    EXPECT_EQ(logical, "kestrovan-nameres_0");
    EXPECT_EQ(os_name, "kestrovan-namer");
    EXPECT_EQ(pool.thread_names(), std::vector<std::string>{"kestrovan-nameres_0"});
    // A second job reuses the idle thread, once the first has gone idle.
    for (int i = 0; i < 5000 && pool.busy() != 0; ++i) std::this_thread::sleep_for(1ms);
    // The result can reach the caller shortly before the thread counts as idle. A job submitted in
    // that gap could start a second thread and spoil the count below.
    ASSERT_EQ(pool.busy(), 0u);
    run_task<bool>([&]() { return run_on_pool_for<bool>(pool, [] { return true; }, false, 5.0); });
    EXPECT_EQ(pool.thread_count(), 1u);
}

// The single thread is held by the first job, so the second can only be queued. Shutdown must drop
// the queued one, wait for the running one and make submit() return false from then on.
TEST(NamePoolTest, ShutdownDropsQueuedJobsWaitsForRunningOnesAndRefusesLaterWork) {
    NamePool pool(1, "test-pool");
    Gate gate;
    std::atomic<bool> running_done{false}, queued_ran{false}, started{false};
    pool.submit([&] {
        started = true;
        gate.wait();
        // Keeps the job going for a while after the gate opens, so that shutdown has something to
        // wait for.
        std::this_thread::sleep_for(20ms);
        running_done = true;
    });
    pool.submit([&] { queued_ran = true; });
    while (!started) std::this_thread::sleep_for(1ms);
    // shutdown() blocks this thread, so another has to open the gate. It waits for is_shut_down()
    // first; opened earlier, the gate would let the first job end and the queued one run.
    std::thread releaser([&] {  // once the shutdown has begun
        kestrovan::test::wait_until([&] { return pool.is_shut_down(); }, 60s);
        gate.release();
    });
    pool.shutdown();
    releaser.join();
    EXPECT_TRUE(running_done);  // shutdown waited for it
    EXPECT_FALSE(queued_ran);
    EXPECT_FALSE(pool.submit([] {}));
    pool.shutdown();  // again: nothing more

    // Look-ups after the shut-down answer at once.
    const auto start = std::chrono::steady_clock::now();
    // The sources are blank in both rounds. Waiting out the bounds would take 5.0 s and then 2.5
    // s, so less than 2 s shows that the closed pool is not waited for.
    std::vector<Call> calls;
    const auto got = run_task<ResolvedName>([&]() {
        NameSources s{fake("mdns", {}, 0ms, calls), fake("netbios", {}, 0ms, calls),
                      [&pool](QString ip, double t) {
                          return _resolve_rdns(std::move(ip), t, pool, [](const QString&) { return QStringLiteral("x"); });
                      }};
        return resolve_hostname("192.0.2.3", 5.0, std::move(s));
    });
    EXPECT_EQ(got, ResolvedName{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// No job was submitted, so there is no thread to wait for, and the second call finds nothing left
// to do.
TEST(NamePoolTest, ShutdownOfAnUnusedPoolReturnsAtOnce) {
    NamePool pool(60, NAME_THREAD_PREFIX);
    const auto start = std::chrono::steady_clock::now();
    pool.shutdown();
    pool.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(pool.is_shut_down());
}

// Runs in a child process because the shutdown affects the pool of the whole process and would
// disable look-ups for later tests. The threadsafe style starts the test program anew for the
// child, so it does not inherit a state forked among running threads. The child reports through
// its exit code: 0 if the result is empty and came within 1 s, well under the 3.0 s time-out.
TEST(NameExecutorDeathTest, LookupsAfterTheProcessWideShutdownAnswerAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A private network namespace, so that nothing could leave even if a
            // query were sent; without it (not root) there is nothing to check.
            if (unshare(CLONE_NEWNET) != 0) _exit(0);
            shutdown_name_executor();
            shutdown_name_executor();
            const auto start = std::chrono::steady_clock::now();
            const auto got = run_task<ResolvedName>([]() { return resolve_hostname("127.0.0.9", 3.0); });
            const bool quick = std::chrono::steady_clock::now() - start < 1s;
            _exit(got == ResolvedName{} && quick ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
