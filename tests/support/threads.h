// Thread helpers for the tests of thread lifetimes: the threads this process
// has now, and a load that keeps every core busy while a test runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrovan::test {

// The OS names of this process's threads, the calling one included.
inline std::vector<std::string> process_thread_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    return names;
}

inline std::size_t process_thread_count() { return process_thread_names().size(); }

// Asks `holds` every `every` until it answers true or `limit` has passed;
// answers its last answer. For threads that have no event loop to wait on.
template <typename Pred>
bool wait_until(Pred holds, std::chrono::milliseconds limit,
                std::chrono::milliseconds every = std::chrono::milliseconds(1)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

// Busy loops on every core (and one more) for its lifetime: a test of what a
// thread does late runs as on a saturated machine, where late comes often.
class SaturatedCores final {
public:
    SaturatedCores() {
        const unsigned n = std::max(2u, std::thread::hardware_concurrency()) + 1;
        for (unsigned i = 0; i < n; ++i)
            _threads.emplace_back([this] {
                while (!_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~SaturatedCores() {
        _stop = true;
        for (auto& t : _threads) t.join();
    }
    SaturatedCores(const SaturatedCores&) = delete;
    SaturatedCores& operator=(const SaturatedCores&) = delete;

private:
    std::atomic<bool> _stop{false};
    std::vector<std::thread> _threads;
};

}  // namespace kestrovan::test
