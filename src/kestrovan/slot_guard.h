// The boundary every Qt slot, connected lambda and event handler goes through:
// an exception that left one would end the program. A caught failure is
// logged at error level and offered to crash reporting once that is installed.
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

// Logs `failure` on "kestrovan.ui" as "Unhandled error in <where>: <what>"
// and hands it to the reporter; never throws.
void report_unhandled(std::string_view where, std::exception_ptr failure) noexcept;
// The same on the logger named `logger_name`.
void report_unhandled_on(std::string_view logger_name, std::string_view where, std::exception_ptr failure) noexcept;

// Runs `fn`; whatever it throws is reported and swallowed. Answers whether it
// completed.
template <typename F>
bool guard_slot(std::string_view where, F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        report_unhandled(where, std::current_exception());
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
        return false;
    }
}

}  // namespace kestrovan
