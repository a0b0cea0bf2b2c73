// The boundary every Qt slot, connected lambda and event handler goes through:
// an exception that left one would end the program. A caught failure is
// logged at error level, offered to crash reporting once that is installed,
// and handed to the interface's failure notice, which tells the user.
//
// Threads: any; the reporter is set once, on the GUI thread, at start-up.
#pragma once

#include <exception>
#include <functional>
#include <string_view>
#include <utility>

namespace kestrovan {

using FailureReporter = std::function<void(std::exception_ptr)>;

// Installs the crash reporting hook (empty: none).
void set_failure_reporter(FailureReporter reporter);

// Hands `failure` to the reporter when one is installed; never throws.
void offer_failure(std::exception_ptr failure) noexcept;

// At most this many caught failures are handed to the reporter per run.
inline constexpr int MAX_FAILURE_REPORTS = 5;

// Logs `failure` on "kestrovan.ui" as "Unhandled error in <where>: <what>"
// and hands it to the reporter; never throws. A failure of the same type at
// the same place (`where`) as an earlier one in this run is logged but not
// reported again, and no more than MAX_FAILURE_REPORTS are reported in all.
void report_unhandled(std::string_view where, std::exception_ptr failure) noexcept;
// The same on the logger named `logger_name`; `place`, when given, stands
// for `where` in telling failures apart.
void report_unhandled_on(std::string_view logger_name, std::string_view where, std::exception_ptr failure,
                         std::string_view place = {}) noexcept;
using FailureNotice = std::function<void(std::exception_ptr)>;

// Installs the interface's notice of a handler that failed (empty: none).
void set_failure_notice(FailureNotice notice);

// Hands a failure that ended a handler to the notice, unless it was marked
// as told; never throws.
void notify_failure(std::exception_ptr failure) noexcept;

// Marks `failure` as told to the user already, where it happened, by code
// that lets it go on to the guard: the notice leaves it out. This thread only.
void mark_failure_told(std::exception_ptr failure) noexcept;

// Test seam: forgets the failures seen so far in this run.
void _forget_reported_failures();

// Runs `fn`; whatever it throws is reported, handed to the failure notice
// and swallowed. Answers whether it completed.
template <typename F>
bool guard_slot(std::string_view where, F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        report_unhandled(where, std::current_exception());
        notify_failure(std::current_exception());
        return false;
    }
}

// As guard_slot, logging on the logger named `logger_name`.
template <typename F>
bool guard_slot_on(std::string_view logger_name, std::string_view where, F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        report_unhandled_on(logger_name, where, std::current_exception());
        notify_failure(std::current_exception());
        return false;
    }
}

}  // namespace kestrovan
