// Crash hooks in this process and in death-test children: chaining on install,
// reinstall and a failing report; frame selection and bare names.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kestrovan/telemetry/crash.h"
#include "support/threads.h"

namespace kestrovan::telemetry {
namespace {

void say(const std::string& text) {
    const std::string line = text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// glibc adds its own restorer flag to every action it installs.
constexpr int kSaRestorer = 0x04000000;

ReportFn reporter(const std::string& who) {
    return [who](const QString& type, std::exception_ptr, const Traceback& tb) -> std::shared_ptr<SendDone> {
        say("report " + who + " " + type.toStdString() + " frames " + std::to_string(tb.size()));
        return nullptr;
    };
}

[[noreturn]] void previous_terminate() {
    say("previous terminate");
    _exit(7);
}

void previous_segv(int, siginfo_t*, void*) {
    say("previous SIGSEGV");
    _exit(9);
}

[[gnu::noinline]] void throw_from_thread() {
    std::thread([] { throw std::runtime_error("message that must stay home"); }).join();
}

// A real SIGSEGV for the hooks, not the sanitizer's report of the null store.
[[gnu::noinline, clang::no_sanitize("null")]] void fault() {
    int* volatile p = nullptr;
    *p = 1;
}

// Each death-test child warms the symbol tables before it crashes, as a
// program that has run for a moment has them: a cold read of this large test
// binary's debug information under load can outlast the watchdog.
class CrashHooks : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override { uninstall(); }
};

TEST_F(CrashHooks, SecondInstallKeepsTheFirstCallbackAndChainsOnce) {
    EXPECT_EXIT(
        {
            std::set_terminate(&previous_terminate);
            install(reporter("A"));
            install(reporter("B"));
            warm_tables();
            throw_from_thread();
        },
        ::testing::ExitedWithCode(7), "^report A std::runtime_error frames [0-9]+\nprevious terminate\n$");
}

TEST_F(CrashHooks, ReinstallChainsToTheHandlersBeforeTheFirstInstall) {
    EXPECT_EXIT(
        {
            std::set_terminate(&previous_terminate);
            install(reporter("A"));
            uninstall();
            install(reporter("B"));
            warm_tables();
            throw_from_thread();
        },
        ::testing::ExitedWithCode(7), "^report B std::runtime_error frames [0-9]+\nprevious terminate\n$");
    EXPECT_EXIT(
        {
            struct sigaction sa {};
            sa.sa_sigaction = &previous_segv;
            sa.sa_flags = SA_SIGINFO;
            sigaction(SIGSEGV, &sa, nullptr);
            install(reporter("A"));
            uninstall();
            install(reporter("B"));
            install(reporter("C"));
            warm_tables();
            fault();
        },
        ::testing::ExitedWithCode(9), "^report B SIGSEGV frames [0-9]+\nprevious SIGSEGV\n$");
}

TEST_F(CrashHooks, AThrowingReportStillChains) {
    EXPECT_EXIT(
        {
            std::set_terminate(&previous_terminate);
            install([](const QString&, std::exception_ptr, const Traceback&) -> std::shared_ptr<SendDone> {
                say("report throws");
                throw std::runtime_error("telemetry fault");
            });
            warm_tables();
            throw_from_thread();
        },
        ::testing::ExitedWithCode(7), "^report throws\nprevious terminate\n$");
}

TEST_F(CrashHooks, DefaultActionsEndTheProcessWithTheSignalAfterOneReport) {
    EXPECT_EXIT(
        {
            install(reporter("A"));
            warm_tables();
            fault();
        },
        ::testing::KilledBySignal(SIGSEGV), "^report A SIGSEGV frames [0-9]+\n$");
    // The default terminate handler aborts: the SIGABRT hook does not report again.
    EXPECT_EXIT(
        {
            install(reporter("A"));
            warm_tables();
            throw_from_thread();
        },
        ::testing::KilledBySignal(SIGABRT), "report A std::runtime_error frames [0-9]+\nterminate called after");
}

TEST_F(CrashHooks, WatchdogEndsAHookThatHangsWithTheOriginalSignal) {
    const ReportFn hangs = [](const QString&, std::exception_ptr, const Traceback&) -> std::shared_ptr<SendDone> {
        say("report hangs");
        for (;;) pause();
    };
    EXPECT_EXIT(
        {
            install(hangs);
            warm_tables();
            fault();
        },
        ::testing::KilledBySignal(SIGSEGV), "^report hangs\n$");
    EXPECT_EXIT(
        {
            install(hangs);
            warm_tables();
            throw_from_thread();
        },
        ::testing::KilledBySignal(SIGABRT), "^report hangs\n$");
}

TEST_F(CrashHooks, TerminateWithoutAnActiveExceptionMakesNoReport) {
    EXPECT_EXIT(
        {
            std::set_terminate(&previous_terminate);
            install(reporter("A"));
            warm_tables();
            std::terminate();
        },
        ::testing::ExitedWithCode(7), "^previous terminate\n$");
}

TEST_F(CrashHooks, UninstallRestoresEveryHandler) {
    struct sigaction before[5];
    const int sigs[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    for (int i = 0; i < 5; ++i) sigaction(sigs[i], nullptr, &before[i]);
    const std::terminate_handler term_before = std::get_terminate();

    uninstall();  // not installed: nothing changes
    EXPECT_EQ(std::get_terminate(), term_before);
    install(reporter("A"));
    EXPECT_TRUE(crash_hooks_installed());
    EXPECT_NE(std::get_terminate(), term_before);
    struct sigaction during {};
    sigaction(SIGSEGV, nullptr, &during);
    EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
    uninstall();
    EXPECT_FALSE(crash_hooks_installed());
    EXPECT_EQ(std::get_terminate(), term_before);
    for (int i = 0; i < 5; ++i) {
        struct sigaction after {};
        sigaction(sigs[i], nullptr, &after);
        EXPECT_EQ(after.sa_handler, before[i].sa_handler) << sigs[i];
        EXPECT_EQ(after.sa_flags & ~kSaRestorer, before[i].sa_flags & ~kSaRestorer) << sigs[i];
    }
}

// The table warm-up that install() starts runs at idle priority: on a busy
// machine it is still at work when a process that has just installed the hooks
// ends. exit() must find it ended before it destroys anything: a check made
// before install() and run after everything exit() runs on its behalf counts
// the threads left. (The child runs the test from its start: it has the load's
// threads too.)
TEST_F(CrashHooks, ExitRightAfterInstallLeavesNoThreadRunning) {
    const test::SaturatedCores load;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EXIT(
            {
                struct ThreadsAtExit {
                    const std::size_t before = test::process_thread_count();
                    ~ThreadsAtExit() {
                        const std::size_t now = test::process_thread_count();
                        if (now == before) return;
                        say("threads at exit: " + std::to_string(now) + ", before install: " + std::to_string(before));
                        _exit(1);
                    }
                };
                static ThreadsAtExit check;
                install(reporter("A"));
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The scheduling policy of the warm-up thread, while it runs.
std::optional<int> warm_up_policy() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "kestrovan-warm") {
            const int policy = sched_getscheduler(std::stoi(e.path().filename().string()));
            if (policy >= 0) return policy;
        }
    }
    return std::nullopt;
}

// A thread that reads the tables while the idle-priority warm-up holds the
// loader's and libbacktrace's locks would wait for a thread that a saturated
// machine never runs: the reader lifts it to the normal policy first.
TEST_F(CrashHooks, AReaderOfTheTablesLiftsTheIdleWarmUpOnASaturatedMachine) {
    if (geteuid() != 0) GTEST_SKIP() << "lifting a thread out of the idle policy needs CAP_SYS_NICE";
    const test::SaturatedCores load;
    EXPECT_EXIT(
        {
            install(reporter("A"));
            using clock = std::chrono::steady_clock;
            // The warm-up is seen at idle priority, unless it was done first.
            const auto seen_by = clock::now() + std::chrono::seconds(30);
            std::optional<int> policy;
            while (clock::now() < seen_by && !((policy = warm_up_policy()) && *policy == SCHED_IDLE)) std::this_thread::yield();
            if (!policy || *policy != SCHED_IDLE) _exit(0);
            std::thread reader([] { warm_tables(); });
            // Lifted while it still runs; one that ends still idle was never lifted.
            bool lifted = false;
            const auto lifted_by = clock::now() + std::chrono::seconds(60);
            while (clock::now() < lifted_by && !lifted && (policy = warm_up_policy())) lifted = *policy != SCHED_IDLE;
            reader.join();
            if (!lifted) say(policy ? "warm-up still idle" : "warm-up ended idle");
            _exit(lifted ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CrashFrames, BareNames) {
    const struct {
        const char* demangled;
        const char* bare;
    } cases[] = {
        {"kestrovan::scan::run_scan(QString const&, int)", "run_scan"},
        {"kestrovan::ui::ScanPage::on_finished() const", "on_finished"},
        {"main::$_0::operator()() const", "operator()"},
        {"kestrovan::(anonymous namespace)::helper(int)", "helper"},
        {"void kestrovan::util::apply<int>(std::vector<int, std::allocator<int> >&)", "apply"},
        {"std::_Function_handler<void (), main::$_1>::_M_invoke(std::_Any_data const&)", "_M_invoke"},
        {"QList<int>::operator<<(int const&)", "operator<<"},
        {"foo(int) [clone .cold]", "foo"},
        {"main", "main"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(bare_name(QString::fromLatin1(c.demangled)), QLatin1String(c.bare)) << c.demangled;
    EXPECT_EQ(demangle("_ZN9kestrovan4scan8run_scanEv"), "kestrovan::scan::run_scan()");
    EXPECT_EQ(demangle("main"), "main");
}

TEST(CrashFrames, HookAndRuntimeFramesAreDroppedAndTheRestListedOutermostFirst) {
    const QString hook = QStringLiteral("/src/kestrovan/telemetry/crash_linux.cpp");
    const QString app = QStringLiteral("/home/u/kestrovan/scan/core.cpp");
    const std::vector<RawFrame> thrown = {
        {0x10, hook, 200, QStringLiteral("kestrovan::telemetry::(anonymous namespace)::report_crash(int)")},
        {0x11, hook, 250, QStringLiteral("kestrovan::telemetry::(anonymous namespace)::terminate_hook()")},
        {0x12, {}, 0, {}},  // a local symbol of the runtime: no name
        {0x13, {}, 0, QStringLiteral("std::terminate()")},
        {0x14, {}, 0, QStringLiteral("__cxa_throw")},
        {0x15, app, 42, QStringLiteral("kestrovan::scan::thrower()")},
        {0x16, app, 60, QStringLiteral("main::$_0::operator()() const")},
        {0x17, {}, 0, QStringLiteral("__libc_start_main")},
    };
    const Traceback tb = select_frames(thrown);
    ASSERT_EQ(tb.size(), 3u);
    EXPECT_EQ(tb[0].name, "__libc_start_main");
    EXPECT_EQ(tb[0].lineno, std::nullopt);
    EXPECT_EQ(tb[1].name, "operator()");
    EXPECT_EQ(tb[2].name, "thrower");
    EXPECT_EQ(tb[2].filename, app);
    EXPECT_EQ(tb[2].lineno, 42);

    const std::vector<RawFrame> faulted = {
        {0x20, hook, 300, QStringLiteral("kestrovan::telemetry::(anonymous namespace)::signal_hook(int, siginfo_t*, void*)")},
        {0x21, {}, 0, {}},  // the signal trampoline, without a symbol
        {0x4242, app, 7, QStringLiteral("kestrovan::scan::faulty()")},
        {0x30, app, 9, QStringLiteral("main")},
    };
    const Traceback sig = select_frames(faulted, 0x4242);
    ASSERT_EQ(sig.size(), 2u);
    EXPECT_EQ(sig[0].name, "main");
    EXPECT_EQ(sig[1].name, "faulty");
    // Without a faulting instruction (raise, abort) the trampoline goes by its lack of a name.
    const Traceback raised = select_frames(faulted);
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[1].name, "faulty");
}

[[gnu::noinline]] Traceback capture_here() { return capture_traceback(); }

TEST(CrashFrames, CaptureNamesOurOwnFramesWithFileAndLine) {
    warm_tables();
    const Traceback tb = capture_here();
    ASSERT_GE(tb.size(), 2u);
    EXPECT_EQ(tb.back().name, "capture_here");
    EXPECT_TRUE(tb.back().filename.endsWith(QLatin1String("kestrovan/telemetry/crash_test.cpp")))
        << tb.back().filename.toStdString();
    EXPECT_TRUE(tb.back().lineno.has_value());
}

}  // namespace
}  // namespace kestrovan::telemetry
