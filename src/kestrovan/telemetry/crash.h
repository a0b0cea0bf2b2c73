// Crash hooks: a terminate handler and fatal-signal handlers that offer an
// uncaught exception or a fatal signal to a report callback, wait briefly for
// that report to be sent, and then hand the crash on to the handler that was
// in force before, so the process ends exactly as it would without them.
//
// Threads: install() and uninstall() run on the main thread at start-up (and in
// tests); the hooks run on whichever thread crashes, several at once if need
// be, and only the first of them reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "kestrovan/telemetry/scrubber.h"
#include "kestrovan/telemetry/transport.h"

namespace kestrovan::telemetry {

// How long a hook waits, from the crash, for its report to be sent.
inline constexpr std::chrono::milliseconds CRASH_GRACE{1500};
// A hook still busy this long after the crash ends the process with the
// original signal (SIGABRT for an uncaught exception).
inline constexpr std::chrono::milliseconds CRASH_WATCHDOG{2000};
// Frames kept per report, innermost ones first.
inline constexpr int MAX_CRASH_FRAMES = 256;

// The report callback: the error's type name (the demangled exception type,
// or "SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT"), the exception (null
// for a signal) and the trace, outermost frame first. It returns what the hook
// may wait on before chaining, or null when nothing was queued.
using ReportFn =
    std::function<std::shared_ptr<SendDone>(const QString& exc_type, std::exception_ptr exc, const Traceback& tb)>;

// Replaces the terminate handler and the SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT actions (run on an alternate stack) by hooks chained to the ones in
// force now. A no-op while installed: the first callback stays.
void install(ReportFn report);
// Puts back the handlers saved by install(); a no-op while not installed.
void uninstall();
bool crash_hooks_installed();

// What a hook does before it waits and chains: captures the calling thread's
// frames (the hook's own dropped; with `fault_pc`, those inside the faulting
// frame) and offers them to `report`, swallowing its errors. Returns what the
// report queued, or null.
std::shared_ptr<SendDone> offer_crash(const ReportFn& report, const QString& type, std::exception_ptr exc = nullptr,
                                      std::uintptr_t fault_pc = 0);

// The deadline for lock waits on behalf of the crash being reported (a part of
// the grace after the crash began); a short bound from now when no crash is
// being reported.
std::chrono::steady_clock::time_point crash_lock_deadline();

// The calling thread's frames, outermost first, without the `skip` innermost
// ones (the caller's own frame is frame 0).
Traceback capture_traceback(int skip = 0);
// Reads the symbol tables and debug information now, so a crash finds them
// ready. The first install() reads them once on a background thread at idle
// priority, which exit() stops and joins before it destroys anything.
void warm_tables();
// One frame as the unwinder reports it.
struct RawFrame {
    std::uintptr_t pc = 0;
    QString filename;  // empty without debug information
    int lineno = 0;    // 0 when unknown
    QString function;  // demangled; empty when unknown
};
// The report's frames from `innermost_first`: the hook's own frames and those
// of std::terminate, __cxa_throw, the unwinder and the signal trampoline are
// dropped (with a `fault_pc`, every frame inside the faulting one), and the
// rest are listed outermost first with their bare names.
Traceback select_frames(const std::vector<RawFrame>& innermost_first, std::uintptr_t fault_pc = 0);

// A demangled name's last component without parameters or template
// arguments: "ns::C::f(int) const" gives "f", a lambda's call gives "operator()".
QString bare_name(const QString& demangled);
// The demangled form of a mangled name; other text unchanged.
QString demangle(const char* name);

}  // namespace kestrovan::telemetry
