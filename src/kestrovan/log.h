// Per-module loggers with printf-style placeholders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QString>

namespace kestrovan::log {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40 };

struct Record {
    std::string logger;   // module path, e.g. "kestrovan.scan.core"
    Level level;
    std::string message;  // placeholders already filled
};

// One formatted argument. Strings, integers and reals cover every call site.
using Arg = std::variant<std::string, std::int64_t, std::uint64_t, double>;

inline Arg to_arg(const std::string& v) { return v; }
inline Arg to_arg(std::string_view v) { return std::string(v); }
inline Arg to_arg(const char* v) { return std::string(v ? v : "None"); }
inline Arg to_arg(const QString& v) { return v.toStdString(); }
inline Arg to_arg(bool v) { return std::string(v ? "True" : "False"); }
inline Arg to_arg(double v) { return v; }
inline Arg to_arg(float v) { return static_cast<double>(v); }
template <typename T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
Arg to_arg(T v) {
    if constexpr (std::is_signed_v<T>) return static_cast<std::int64_t>(v);
    else return static_cast<std::uint64_t>(v);
}

// Fills "%s", "%d", "%.1f", "%r", "%%"... with the given arguments; a missing
// argument leaves its placeholder as written. Never throws.
std::string format(std::string_view fmt, const std::vector<Arg>& args);

// A sink sees the records at or above its level of one logger and its children
// ("kestrovan.scan" sees "kestrovan.scan.core"); an empty scope sees every logger.
// A record that no sink takes is dropped below WARNING; warnings and errors then
// reach standard error as the bare message.
using Sink = std::function<void(const Record&)>;
int add_sink(Sink sink, Level min_level = Level::Debug, std::string scope = {});
void remove_sink(int id);

void emit_record(std::string_view logger, Level level, std::string message);

// Thread-safe: any thread may log through any logger.
class Logger final {
public:
    explicit Logger(std::string name) : _name(std::move(name)) {}
    const std::string& name() const { return _name; }

    template <typename... A> void debug(std::string_view fmt, const A&... a) const { log(Level::Debug, fmt, a...); }
    template <typename... A> void info(std::string_view fmt, const A&... a) const { log(Level::Info, fmt, a...); }
    template <typename... A> void warning(std::string_view fmt, const A&... a) const { log(Level::Warning, fmt, a...); }
    template <typename... A> void error(std::string_view fmt, const A&... a) const { log(Level::Error, fmt, a...); }

    template <typename... A> void log(Level level, std::string_view fmt, const A&... a) const {
        if (!enabled(level)) return;
        emit_record(_name, level, format(fmt, std::vector<Arg>{to_arg(a)...}));
    }
    bool enabled(Level level) const;

private:
    std::string _name;
};

}  // namespace kestrovan::log
