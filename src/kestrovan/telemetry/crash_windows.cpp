// Crash hooks on Windows: std::set_terminate, the process's unhandled-exception
// filter, frames from RtlCaptureStackBackTrace named through DbgHelp, and a
// thread-pool timer as the watchdog.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <dbghelp.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "kestrovan/telemetry/crash.h"

namespace kestrovan::telemetry {

namespace {

// Part of the grace that lock waits on behalf of a crash may use.
constexpr std::chrono::milliseconds CRASH_LOCK_LIMIT{500};
// The exit code of abort(), which the watchdog ends an uncaught exception with.
constexpr UINT ABORT_EXIT_CODE = 3;

// What one install() chains to. Never freed: a hook may still run on it.
struct HookSet {
    ReportFn report;
    std::terminate_handler prev_terminate = nullptr;
    LPTOP_LEVEL_EXCEPTION_FILTER prev_filter = nullptr;
};

std::atomic<HookSet*> g_hooks{nullptr};
bool g_installed = false;
// Saved for uninstall() only; the hooks read their own HookSet.
std::terminate_handler g_saved_terminate = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_saved_filter = nullptr;

std::atomic<bool> g_reported{false};        // the first hook to claim it reports
std::atomic<std::int64_t> g_crash_start{0};  // steady clock, ns; 0 while none

PTP_TIMER g_timer = nullptr;
std::atomic<UINT> g_watchdog_code{0};  // the code the process ends with; 0 while disarmed

// DbgHelp is single-threaded: every call goes under this lock.
std::mutex& dbghelp_lock() {
    static std::mutex* const lock = new std::mutex;  // never freed: a hook may still use it
    return *lock;
}

bool symbols_ready() {
    static const bool ready = [] {
        std::lock_guard lk(dbghelp_lock());
        SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS);
        return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
    }();
    return ready;
}

const char* exception_name(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    default: return "EXCEPTION";
    }
}

void CALLBACK watchdog_fired(PTP_CALLBACK_INSTANCE, PVOID, PTP_TIMER) {
    const UINT code = g_watchdog_code.load();
    if (code != 0) TerminateProcess(GetCurrentProcess(), code);
}

void arm_watchdog(UINT code) {
    if (!g_timer) return;
    g_watchdog_code.store(code);
    // A negative due time is relative, in units of 100 ns.
    ULARGE_INTEGER due;
    due.QuadPart = static_cast<ULONGLONG>(-static_cast<LONGLONG>(CRASH_WATCHDOG.count()) * 10'000);
    FILETIME ft;
    ft.dwLowDateTime = due.LowPart;
    ft.dwHighDateTime = due.HighPart;
    SetThreadpoolTimer(g_timer, &ft, 0, 0);
}

void disarm_watchdog() {
    if (!g_timer) return;
    SetThreadpoolTimer(g_timer, nullptr, 0, 0);
    g_watchdog_code.store(0);
}

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- frames -----------------------------------------------------------------

RawFrame describe(std::uintptr_t pc) {
    RawFrame frame;
    frame.pc = pc;
    if (!symbols_ready()) return frame;
    std::lock_guard lk(dbghelp_lock());
    const HANDLE process = GetCurrentProcess();
    alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + MAX_SYM_NAME];
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = MAX_SYM_NAME;
    DWORD64 offset = 0;
    if (SymFromAddr(process, pc, &offset, symbol)) frame.function = demangle(symbol->Name);
    IMAGEHLP_LINE64 line{};
    line.SizeOfStruct = sizeof(line);
    DWORD column = 0;
    if (SymGetLineFromAddr64(process, pc, &column, &line) && line.FileName) {
        frame.filename = QString::fromLocal8Bit(line.FileName).replace(QLatin1Char('\\'), QLatin1Char('/'));
        frame.lineno = static_cast<int>(line.LineNumber);
    }
    return frame;
}

// Innermost first, starting at the caller of this function.
[[gnu::noinline]] std::vector<RawFrame> raw_frames(int skip) {
    void* pcs[MAX_CRASH_FRAMES];
    const USHORT n = RtlCaptureStackBackTrace(static_cast<DWORD>(1 + std::max(skip, 0)), MAX_CRASH_FRAMES, pcs, nullptr);
    std::vector<RawFrame> frames;
    frames.reserve(n);
    for (USHORT i = 0; i < n; ++i) frames.push_back(describe(reinterpret_cast<std::uintptr_t>(pcs[i])));
    return frames;
}

// ---- the hooks --------------------------------------------------------------

bool claim_report() {
    bool expected = false;
    return g_reported.compare_exchange_strong(expected, true);
}

// Offers the crash to the callback and waits for its delivery, watched.
void report_crash(const HookSet& hooks, UINT code, const QString& type, std::exception_ptr exc,
                  std::uintptr_t fault_pc) {
    const std::int64_t start = steady_ns();
    g_crash_start.store(start);
    arm_watchdog(code);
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
        report_crash(*hooks, ABORT_EXIT_CODE, demangle(type->name()), std::current_exception(), 0);
    }
    chain_terminate(hooks);
}

LONG WINAPI exception_filter(EXCEPTION_POINTERS* info);

LONG chain_filter(const HookSet* hooks, EXCEPTION_POINTERS* info) {
    const LPTOP_LEVEL_EXCEPTION_FILTER prev = hooks ? hooks->prev_filter : nullptr;
    if (prev && prev != &exception_filter) return prev(info);
    // The system's own handling: the error report, then the end of the process.
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI exception_filter(EXCEPTION_POINTERS* info) {
    const HookSet* hooks = g_hooks.load();
    const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
    if (hooks && record && claim_report()) {
        std::uintptr_t fault_pc = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
        const UINT code = static_cast<UINT>(record->ExceptionCode);
        report_crash(*hooks, code, QString::fromLatin1(exception_name(record->ExceptionCode)), nullptr, fault_pc);
    }
    return chain_filter(hooks, info);
}

}  // namespace

void install(ReportFn report) {
    if (g_installed) return;
    g_installed = true;
    std::thread([] { warm_tables(); }).detach();

    auto* hooks = new HookSet;
    hooks->report = std::move(report);
    if (!g_timer) g_timer = CreateThreadpoolTimer(&watchdog_fired, nullptr, nullptr);

    hooks->prev_terminate = std::set_terminate(&terminate_hook);
    g_saved_terminate = hooks->prev_terminate;
    g_hooks.store(hooks);
    hooks->prev_filter = SetUnhandledExceptionFilter(&exception_filter);
    g_saved_filter = hooks->prev_filter;
}

void uninstall() {
    if (!g_installed) return;
    if (g_saved_terminate) std::set_terminate(g_saved_terminate);
    SetUnhandledExceptionFilter(g_saved_filter);
    g_hooks.store(nullptr);
    disarm_watchdog();
    g_saved_terminate = nullptr;
    g_saved_filter = nullptr;
    g_installed = false;
}

bool crash_hooks_installed() { return g_installed; }

std::shared_ptr<SendDone> offer_crash(const ReportFn& report, const QString& type, std::exception_ptr exc,
                                      std::uintptr_t fault_pc) {
    try {
        const Traceback tb = select_frames(raw_frames(0), fault_pc);
        if (report) return report(type, std::move(exc), tb);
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
    // The first look-ups load the modules' symbol tables.
    (void)describe(reinterpret_cast<std::uintptr_t>(&warm_tables));
    (void)describe(reinterpret_cast<std::uintptr_t>(&std::abort));
}

}  // namespace kestrovan::telemetry
