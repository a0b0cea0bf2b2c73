/*
 * Takes an exception caught at a handler's boundary, logs it and passes it to two optional
 * callbacks, the reporter and the notice. Reporting first records the failure's type and place in
 * a process-wide set, which decides whether the reporter gets it; the notice is a separate step
 * that leaves out an exception this thread has marked as told. One mutex guards both callbacks and
 * another the set. Callbacks are copied under the lock and run outside it.
 */
#include "kestrovan/slot_guard.h"

#include <cxxabi.h>

#include <mutex>
#include <set>
#include <string>
#include <typeinfo>

#include "kestrovan/log.h"

namespace kestrovan {

namespace {

std::mutex& reporter_mutex() {
    static std::mutex m;
    return m;
}

FailureReporter& reporter() {
    static FailureReporter r;
    return r;
}

// The failures of this run by type and place, and how many were reported.
struct SeenFailures {
    std::mutex lock;
    std::set<std::string> kinds;
    int reported = 0;
};

SeenFailures& seen_failures() {
    static SeenFailures s;
    return s;
}

// Rethrowing makes the failure the current exception, so even a type not derived from
// std::exception has a name. The name stays mangled, which is enough for a key.
std::string type_name_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        if (const std::type_info* info = abi::__cxa_current_exception_type()) return info->name();
    }
    return "unknown";
}

FailureNotice& notice() {
    static FailureNotice n;
    return n;
}

enum class Seen { First, FirstOverLimit, Again };

// The kind is stored before the limit is tested: a sixth distinct kind answers FirstOverLimit once
// and Again from then on.
Seen note_failure(const std::string& kind) {
    SeenFailures& s = seen_failures();
    std::lock_guard lock(s.lock);
    if (!s.kinds.insert(kind).second) return Seen::Again;
    if (s.reported >= MAX_FAILURE_REPORTS) return Seen::FirstOverLimit;
    ++s.reported;
    return Seen::First;
}

}  // namespace

void _forget_reported_failures() {
    SeenFailures& s = seen_failures();
    std::lock_guard lock(s.lock);
    s.kinds.clear();
    s.reported = 0;
}

void set_failure_reporter(FailureReporter r) {
    std::lock_guard lock(reporter_mutex());
    reporter() = std::move(r);
}

void report_unhandled(std::string_view where, std::exception_ptr failure) noexcept {
    report_unhandled_on("kestrovan.ui", where, std::move(failure));
}

void report_unhandled_on(std::string_view logger_name, std::string_view where, std::exception_ptr failure,
                         std::string_view place) noexcept {
    // If building the key throws, this default stands and the failure is still offered.
    Seen seen = Seen::First;
    try {
        // A std::runtime_error at "scan" gives the key "St13runtime_error@scan".
        seen = note_failure(type_name_of(failure) + '@' + std::string(place.empty() ? where : place));
    } catch (...) {
    }
    try {
        std::string what = "unknown exception";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        log::Logger(std::string(logger_name)).error("Unhandled error in %s: %s", std::string(where), what);
    } catch (...) {
    }
    if (seen == Seen::First) offer_failure(failure);
}

void set_failure_notice(FailureNotice n) {
    std::lock_guard lock(reporter_mutex());
    notice() = std::move(n);
}

namespace {
// Keeps the marked exception alive until this thread's next notify_failure or mark.
thread_local std::exception_ptr told_failure;
}  // namespace

void mark_failure_told(std::exception_ptr failure) noexcept { told_failure = std::move(failure); }

void notify_failure(std::exception_ptr failure) noexcept {
    // The same exception object: said where it happened.
    if (told_failure && told_failure == failure) {
        told_failure = nullptr;
        return;
    }
    // An unmatched mark is dropped too, so it does not outlast the next failure.
    told_failure = nullptr;
    try {
        FailureNotice n;
        {
            std::lock_guard lock(reporter_mutex());
            // Running the copy unlocked lets the callback install another one without deadlocking
            // on this non-recursive mutex.
            n = notice();
        }
        if (n) n(std::move(failure));
    } catch (...) {
    }
}

void offer_failure(std::exception_ptr failure) noexcept {
    try {
        FailureReporter r;
        {
            std::lock_guard lock(reporter_mutex());
            r = reporter();
        }
        if (r) r(failure);
    } catch (...) {
    }
}

}  // namespace kestrovan
