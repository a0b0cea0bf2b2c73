#include "kestrovan/scan/diag.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kestrovan/log.h"

namespace kestrovan::scan {
namespace {

const char* const TRACE_LOGGER = "kestrovan.scan.diag";
const log::Logger trace_logger(TRACE_LOGGER);

std::atomic<bool> handler_ready{false};
std::mutex handler_mutex;
int handler_id = 0;

// Attaches the "name: message" output on standard error to the trace logger, once.
void ensure_console_handler() {
    if (handler_ready.load(std::memory_order_acquire)) return;
    std::lock_guard lock(handler_mutex);
    if (handler_ready.load(std::memory_order_relaxed)) return;
    handler_id = log::add_sink(
        [](const log::Record& r) {
            if (r.logger != TRACE_LOGGER) return;
            const std::string line = r.logger + ": " + r.message + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        },
        log::Level::Info, TRACE_LOGGER);
    handler_ready.store(true, std::memory_order_release);
}

std::string or_text(const std::optional<QString>& v, const char* fallback) {
    return v && !v->isEmpty() ? v->toStdString() : std::string(fallback);
}

}  // namespace

bool diag_enabled() {
    const char* v = std::getenv(DEV_ENV);
    return v && std::strcmp(v, "1") == 0;
}

void trace_host(const QString& ip, const QString& method, const std::optional<QString>& mac, bool npcap_present,
                const QString& hostname, const std::optional<QString>& name_source, const QString& classification,
                const std::optional<QString>& label_source) {
    if (!diag_enabled()) return;
    try {
        ensure_console_handler();
        trace_logger.info("host ip=%s method=%s mac=%s npcap=%s hostname=%s source=%s label=%s via=%s", ip, method,
                          mac ? mac->toStdString() : std::string("None"), npcap_present ? "present" : "absent",
                          hostname.isEmpty() ? std::string("(none)") : hostname.toStdString(),
                          or_text(name_source, "\u2014"),
                          classification.isEmpty() ? std::string("(none)") : classification.toStdString(),
                          or_text(label_source, "\u2014"));
    } catch (...) {
        // The trace never breaks a scan.
    }
}

namespace detail {
bool trace_handler_ready() { return handler_ready.load(); }
void reset_trace_handler() {
    std::lock_guard lock(handler_mutex);
    if (handler_ready.load()) log::remove_sink(handler_id);
    handler_ready.store(false);
}
}  // namespace detail

}  // namespace kestrovan::scan
