// Sets (or, with a null value, unsets) an environment variable for one scope
// and restores its old state after.
#pragma once

#include <cstdlib>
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

}  // namespace kestrovan::test
