// Captures log records while in scope.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kestrovan/log.h"

namespace kestrovan::test {

// Holds a sink registered for the object's whole lifetime that copies each record under a mutex,
// so other threads may log while a test reads. The sink captures `this`, which is why the object
// can be neither copied nor assigned.
class LogCapture final {
public:
    explicit LogCapture(log::Level min_level = log::Level::Debug) {
        _id = log::add_sink([this](const log::Record& r) {
            std::lock_guard lock(_m);
            _records.push_back(r);
        }, min_level);
    }
    // Runs before the members are destroyed, so the sink is unregistered while the vector it
    // writes to still exists.
    ~LogCapture() { log::remove_sink(_id); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<log::Record> records() const {
        std::lock_guard lock(_m);
        return _records;
    }
    // Messages at exactly `level` (any logger when `logger` is empty).
    std::vector<std::string> messages(log::Level level, const std::string& logger = {}) const {
        std::vector<std::string> out;
        // Walks a copy, so logging goes on during the filtering. Don't take `_m` here: records()
        // locks it, and a std::mutex is not recursive.
        for (const auto& r : records())
            if (r.level == level && (logger.empty() || r.logger == logger)) out.push_back(r.message);
        return out;
    }
    void clear() {
        std::lock_guard lock(_m);
        _records.clear();
    }

private:
    mutable std::mutex _m;
    std::vector<log::Record> _records;
    int _id = 0;
};

}  // namespace kestrovan::test
