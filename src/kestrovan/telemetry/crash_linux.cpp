// Crash hooks on Linux: std::set_terminate, sigaction on an alternate stack,
// frames from GCC's libbacktrace and a POSIX timer as the watchdog.
#include "kestrovan/telemetry/crash.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace kestrovan::telemetry {

namespace {

constexpr int SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int SIGNAL_COUNT = sizeof(SIGNALS) / sizeof(SIGNALS[0]);
constexpr std::size_t ALT_STACK_SIZE = 1024 * 1024;
// Part of the grace that lock waits on behalf of a crash may use.
constexpr std::chrono::milliseconds CRASH_LOCK_LIMIT{500};

// What one install() chains to. Never freed: a hook may still run on it.
struct HookSet {
    ReportFn report;
    std::terminate_handler prev_terminate = nullptr;
    struct sigaction prev[SIGNAL_COUNT] = {};
};

std::atomic<HookSet*> g_hooks{nullptr};
bool g_installed = false;
// Saved for uninstall() only; the hooks read their own HookSet.
std::terminate_handler g_saved_terminate = nullptr;
struct sigaction g_saved[SIGNAL_COUNT] = {};
struct sigaction g_saved_watchdog = {};

std::atomic<bool> g_reported{false};        // the first hook to claim it reports
std::atomic<std::int64_t> g_crash_start{0};  // steady clock, ns; 0 while none

bool g_have_timer = false;
timer_t g_timer{};
int g_watchdog_signo = 0;
std::atomic<int> g_watchdog_target{0};  // the signal the process ends with

void* g_alt_stack = nullptr;
stack_t g_prev_alt_stack{};

int signal_index(int sig) {
    for (int i = 0; i < SIGNAL_COUNT; ++i)
        if (SIGNALS[i] == sig) return i;
    return -1;
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "SIGNAL";
    }
}

// Ends the process with `sig` under its default action.
[[noreturn]] void die_with(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void watchdog_fired(int) {
    const int sig = g_watchdog_target.load();
    if (sig > 0) die_with(sig);
}

void arm_watchdog(int sig) {
    if (!g_have_timer) return;
    g_watchdog_target.store(sig);
    itimerspec spec{};
    spec.it_value.tv_sec = CRASH_WATCHDOG.count() / 1000;
    spec.it_value.tv_nsec = (CRASH_WATCHDOG.count() % 1000) * 1'000'000;
    timer_settime(g_timer, 0, &spec, nullptr);
}

void disarm_watchdog() {
    if (!g_have_timer) return;
    itimerspec spec{};
    timer_settime(g_timer, 0, &spec, nullptr);
    g_watchdog_target.store(0);
}

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- frames -----------------------------------------------------------------

struct Capture {
    std::vector<RawFrame> frames;
    int skip = 0;
};

void bt_error(void*, const char*, int) {}

// Created once, by install() before any hook or the warm-up can ask, and never
// freed (libbacktrace has no free); every thread reads it through here.
backtrace_state* bt_state() {
    static backtrace_state* const state = backtrace_create_state(nullptr, /*threaded=*/1, bt_error, nullptr);
    return state;
}

void syminfo_found(void* data, uintptr_t, const char* symname, uintptr_t, uintptr_t) {
    if (symname) static_cast<RawFrame*>(data)->function = demangle(symname);
}

int frame_found(void* data, uintptr_t pc, const char* filename, int lineno, const char* function) {
    auto* capture = static_cast<Capture*>(data);
    if (capture->skip > 0) {
        --capture->skip;
        return 0;
    }
    if (static_cast<int>(capture->frames.size()) >= MAX_CRASH_FRAMES) return 1;
    RawFrame frame;
    frame.pc = pc;
    frame.filename = filename ? QString::fromUtf8(filename) : QString();
    frame.lineno = filename ? lineno : 0;
    if (function) frame.function = demangle(function);
    else backtrace_syminfo(bt_state(), pc, syminfo_found, bt_error, &frame);
    capture->frames.push_back(std::move(frame));
    return 0;
}

void hurry_warm_up() noexcept;

// Innermost first, starting at the caller of this function.
[[gnu::noinline]] std::vector<RawFrame> raw_frames(int skip) {
    hurry_warm_up();
    backtrace_state* state = bt_state();
    Capture capture;
    capture.skip = skip;
    if (state) backtrace_full(state, 1, frame_found, bt_error, &capture);
    return std::move(capture.frames);
}

// ---- the warm-up thread -------------------------------------------------------

// How long exit() waits for a warm-up still reading.
constexpr std::chrono::seconds WARM_UP_EXIT_WAIT{5};

// The background warm-up started by the first install(), at idle priority so
// that it never takes a core from the start-up it runs beside. It calls only
// libbacktrace, whose state is never freed, and is ended before exit()
// destroys anything: the exit handler stops it at its next step, lifts it back
// to normal priority where the process may, and joins it. While it reads, it
// holds locks of the loader and of libbacktrace that a thread asking for the
// tables waits on; that thread lifts it too, or a busy machine would leave the
// wait to an idle-priority thread that never gets a core.
struct WarmUp {
    std::atomic<bool> stop{false};
    std::atomic<bool> hurried{false};
    std::atomic<bool> finished{false};
    std::atomic<pid_t> tid{0};  // the warm-up's kernel thread id, once it runs
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    pid_t pid = 0;  // a forked child has no such thread
    std::thread thread;
};
std::atomic<WarmUp*> g_warm_up{nullptr};  // never freed

// Back to the normal policy; a raw system call, safe in a signal handler. Not
// permitted without CAP_SYS_NICE, where the warm-up stays idle.
void lift_to_normal(pid_t tid) noexcept {
    const sched_param normal{};
    (void)syscall(SYS_sched_setscheduler, tid, SCHED_OTHER, &normal);
}

// Called by every thread that is about to read the tables itself.
void hurry_warm_up() noexcept {
    WarmUp* w = g_warm_up.load();
    if (!w || w->pid != getpid() || w->finished.load()) return;
    w->hurried.store(true);
    if (const pid_t tid = w->tid.load(); tid != 0) lift_to_normal(tid);
}

int ignore_frame(void*, uintptr_t, const char*, int, const char*) { return 0; }
void ignore_symbol(void*, uintptr_t, const char*, uintptr_t, uintptr_t) {}

void warm_in_background(WarmUp& w) {
    pthread_setname_np(pthread_self(), "kestrovan-warm");
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    w.tid.store(self);
    const sched_param idle{};
    (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
    // A reader that came before the switch may have lifted it too early.
    if (w.hurried.load()) lift_to_normal(self);
    backtrace_state* state = bt_state();
    // Each step reads more of the tables; a stop is seen between them.
    if (state && !w.stop) backtrace_pcinfo(state, reinterpret_cast<uintptr_t>(&warm_tables), ignore_frame, bt_error, nullptr);
    if (state && !w.stop) backtrace_syminfo(state, reinterpret_cast<uintptr_t>(&std::abort), ignore_symbol, bt_error, nullptr);
    if (state && !w.stop) backtrace_full(state, 0, ignore_frame, bt_error, nullptr);
    w.finished.store(true);
    std::lock_guard lock(w.m);
    w.done = true;
    w.cv.notify_all();
}

void end_warm_up() {
    WarmUp& w = *g_warm_up.load();
    if (w.pid != getpid() || !w.thread.joinable()) return;
    w.stop = true;
    hurry_warm_up();
    std::unique_lock lock(w.m);
    const bool done = w.cv.wait_for(lock, WARM_UP_EXIT_WAIT, [&] { return w.done; });
    lock.unlock();
    // Past the wait it is still inside libbacktrace, which exit() leaves alone.
    if (done) w.thread.join();
    else w.thread.detach();
}

void start_warm_up() {
    if (g_warm_up.load()) return;  // once per process: the tables stay read
    auto* w = new WarmUp;
    w->pid = getpid();
    g_warm_up.store(w);
    try {
        w->thread = std::thread([w] { warm_in_background(*w); });
    } catch (const std::system_error&) {
        return;  // no warm-up: a crash reads the tables itself
    }
    // Registered now, it runs before the destructors of everything made so far.
    std::atexit(&end_warm_up);
}

// ---- the hooks --------------------------------------------------------------

bool claim_report() {
    bool expected = false;
    return g_reported.compare_exchange_strong(expected, true);
}

// Offers the crash to the callback and waits for its delivery, watched.
void report_crash(const HookSet& hooks, int sig, const QString& type, std::exception_ptr exc, std::uintptr_t fault_pc) {
    const std::int64_t start = steady_ns();
    g_crash_start.store(start);
    arm_watchdog(sig);
    const std::shared_ptr<SendDone> done = offer_crash(hooks.report, type, std::move(exc), fault_pc);
    // The telemetry thread cannot send while it is the one that crashed.
    if (done && !on_telemetry_thread())
        done->wait_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(start)) + CRASH_GRACE);
    disarm_watchdog();
}

[[noreturn]] void terminate_hook() noexcept;

[[noreturn]] void chain_terminate(const HookSet* hooks) {
    const std::terminate_handler prev = hooks ? hooks->prev_terminate : nullptr;
    if (prev && prev != &terminate_hook) {
        try {
            prev();
        } catch (...) {
        }
    }
    std::abort();
}

[[noreturn]] void terminate_hook() noexcept {
    const HookSet* hooks = g_hooks.load();
    // Only an active exception is reported; a bare std::terminate() is not.
    if (hooks && abi::__cxa_current_exception_type() && claim_report()) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        report_crash(*hooks, SIGABRT, demangle(type->name()), std::current_exception(), 0);
    }
    chain_terminate(hooks);
}

void signal_hook(int sig, siginfo_t* info, void* context);

void chain_signal(const HookSet* hooks, int sig, siginfo_t* info, void* context) {
    const int i = signal_index(sig);
    if (!hooks || i < 0) die_with(sig);
    const struct sigaction& prev = hooks->prev[i];
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction && prev.sa_sigaction != &signal_hook) {
            prev.sa_sigaction(sig, info, context);
            return;
        }
        die_with(sig);
    }
    if (prev.sa_handler == SIG_IGN) return;
    if (prev.sa_handler == SIG_DFL || prev.sa_handler == nullptr) die_with(sig);
    prev.sa_handler(sig);
}

std::uintptr_t fault_pc_of(void* context) {
    if (!context) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void signal_hook(int sig, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    const HookSet* hooks = g_hooks.load();
    if (hooks && claim_report()) {
        // A signal sent by raise()/abort() has no faulting instruction of its own.
        const bool fault = info && info->si_code > 0;
        report_crash(*hooks, sig, QString::fromLatin1(signal_name(sig)), nullptr, fault ? fault_pc_of(context) : 0);
    }
    chain_signal(hooks, sig, info, context);
    errno = saved_errno;
}

void setup_alt_stack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // one exists already
    void* mem = mmap(nullptr, ALT_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = ALT_STACK_SIZE;
    if (sigaltstack(&ss, &g_prev_alt_stack) != 0) {
        munmap(mem, ALT_STACK_SIZE);
        return;
    }
    g_alt_stack = mem;
}

void teardown_alt_stack() {
    if (!g_alt_stack) return;
    sigaltstack(&g_prev_alt_stack, nullptr);
    munmap(g_alt_stack, ALT_STACK_SIZE);
    g_alt_stack = nullptr;
}

void setup_watchdog() {
    g_watchdog_signo = SIGRTMIN + 5;
    struct sigaction sa {};
    sa.sa_handler = &watchdog_fired;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(g_watchdog_signo, &sa, &g_saved_watchdog);
    sigevent sev{};
    sev.sigev_notify = SIGEV_SIGNAL;
    sev.sigev_signo = g_watchdog_signo;
    g_have_timer = timer_create(CLOCK_MONOTONIC, &sev, &g_timer) == 0;
}

void teardown_watchdog() {
    if (g_have_timer) timer_delete(g_timer);
    g_have_timer = false;
    sigaction(g_watchdog_signo, &g_saved_watchdog, nullptr);
}

}  // namespace

void install(ReportFn report) {
    if (g_installed) return;
    g_installed = true;
    (void)bt_state();
    start_warm_up();

    auto* hooks = new HookSet;
    hooks->report = std::move(report);
    setup_alt_stack();
    setup_watchdog();

    hooks->prev_terminate = std::set_terminate(&terminate_hook);
    g_saved_terminate = hooks->prev_terminate;
    g_hooks.store(hooks);
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        struct sigaction sa {};
        sa.sa_sigaction = &signal_hook;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGNALS[i], &sa, &hooks->prev[i]);
        g_saved[i] = hooks->prev[i];
    }
}

void uninstall() {
    if (!g_installed) return;
    if (g_saved_terminate) std::set_terminate(g_saved_terminate);
    for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(SIGNALS[i], &g_saved[i], nullptr);
    g_hooks.store(nullptr);
    teardown_watchdog();
    teardown_alt_stack();
    g_saved_terminate = nullptr;
    for (auto& s : g_saved) s = {};
    g_installed = false;
}

bool crash_hooks_installed() { return g_installed; }

std::shared_ptr<SendDone> offer_crash(const ReportFn& report, const QString& type, std::exception_ptr exc,
                                      std::uintptr_t fault_pc) {
    try {
        const Traceback tb = select_frames(raw_frames(0), fault_pc);
        if (report) return report(type, std::move(exc), tb);
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // A telemetry fault never replaces the crash being reported.
    }
    return nullptr;
}

std::chrono::steady_clock::time_point crash_lock_deadline() {
    const std::int64_t start = g_crash_start.load();
    if (start == 0) return std::chrono::steady_clock::now() + CRASH_LOCK_LIMIT;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(start)) + CRASH_LOCK_LIMIT;
}

Traceback capture_traceback(int skip) {
    std::vector<RawFrame> raw = raw_frames(0);
    // Frame 0 of `raw` is this function; the caller's is 1.
    const std::size_t drop = std::min<std::size_t>(raw.size(), static_cast<std::size_t>(1 + std::max(skip, 0)));
    raw.erase(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(drop));
    Traceback out;
    for (auto it = raw.rbegin(); it != raw.rend(); ++it) {
        const QString name = bare_name(it->function);
        out.push_back(StackFrame{it->filename, it->lineno > 0 ? std::optional<int>(it->lineno) : std::nullopt,
                                 name.isEmpty() ? QStringLiteral("?") : name});
    }
    return out;
}

void warm_tables() {
    hurry_warm_up();
    backtrace_state* state = bt_state();
    if (!state) return;
    // The first look-ups read the debug information and symbol tables.
    backtrace_pcinfo(state, reinterpret_cast<uintptr_t>(&warm_tables), [](void*, uintptr_t, const char*, int, const char*) { return 0; },
                     bt_error, nullptr);
    RawFrame scratch;
    backtrace_syminfo(state, reinterpret_cast<uintptr_t>(&std::abort), syminfo_found, bt_error, &scratch);
    (void)raw_frames(0);
}

}  // namespace kestrovan::telemetry
