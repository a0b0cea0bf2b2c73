// Sets (or, with a null value, unsets) an environment variable for one scope
// and restores its old state after; the machine's time zone likewise.
#pragma once

#include <time.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace kestrovan::test {

class ScopedEnv final {
public:
    ScopedEnv(const char* name, const char* value) : _name(name) {
        if (const char* old = std::getenv(name)) _old = old;
        set(value);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() { _old ? ::setenv(_name.c_str(), _old->c_str(), 1) : ::unsetenv(_name.c_str()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* value) { value ? ::setenv(_name.c_str(), value, 1) : ::unsetenv(_name.c_str()); }

private:
    std::string _name;
    std::optional<std::string> _old;
};

// The machine's zone (TZ, e.g. "Etc/GMT-2" for UTC+02:00) for one scope,
// re-read on entry and exit.
class ScopedZone final {
public:
    explicit ScopedZone(const char* zone) : _env(std::make_unique<ScopedEnv>("TZ", zone)) { ::tzset(); }
    ~ScopedZone() {
        _env.reset();
        ::tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::unique_ptr<ScopedEnv> _env;
};

}  // namespace kestrovan::test
