#include "kestrovan/slot_guard.h"

#include <mutex>
#include <string>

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

}  // namespace

void set_failure_reporter(FailureReporter r) {
    std::lock_guard lock(reporter_mutex());
    reporter() = std::move(r);
}

void report_unhandled(std::string_view where, std::exception_ptr failure) noexcept {
    report_unhandled_on("kestrovan.ui", where, std::move(failure));
}

void report_unhandled_on(std::string_view logger_name, std::string_view where, std::exception_ptr failure) noexcept {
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
    offer_failure(failure);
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
