#include "kestrovan/scan/descriptors.h"
#include "kestrovan/scan/descriptors_async.h"

#include <atomic>
#include <cerrno>
#include <string_view>
#include <thread>

namespace kestrovan::scan {

namespace {

std::atomic<std::uint64_t> g_waits{0};

}  // namespace

bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE; }

bool out_of_descriptors(const std::error_code& ec) {
    if (ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system) return true;
    // asio reports socket errors in a system category of its own, which maps to no generic condition.
    const std::string_view category = ec.category().name();
    return (category == "system" || category == "asio.system") && out_of_descriptors(ec.value());
}

std::uint64_t descriptor_waits() { return g_waits.load(); }

Task<std::error_code> open_waiting_for_descriptor(OpenAttempt open) {
    std::error_code ec = open();
    if (!out_of_descriptors(ec)) co_return ec;
    g_waits.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + DESCRIPTOR_WAIT_LIMIT;
    while (out_of_descriptors(ec) && std::chrono::steady_clock::now() < deadline) {
        co_await sleep_for(DESCRIPTOR_RETRY_INTERVAL);
        ec = open();
    }
    co_return ec;
}

std::error_code open_waiting_for_descriptor_blocking(const OpenAttempt& open) {
    std::error_code ec = open();
    if (!out_of_descriptors(ec)) return ec;
    g_waits.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + DESCRIPTOR_WAIT_LIMIT;
    while (out_of_descriptors(ec) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(DESCRIPTOR_RETRY_INTERVAL);
        ec = open();
    }
    return ec;
}

}  // namespace kestrovan::scan
