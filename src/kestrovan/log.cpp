/*
 * Fills printf-style placeholders and delivers the finished records to registered sinks.
 * Logger::log asks enabled() first, so a record nobody wants is never formatted, then passes the
 * text to emit_record. The sink table and the id counter are function-local statics, used under
 * one mutex. Sinks themselves are called after that mutex is released.
 */
#include "kestrovan/log.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace kestrovan::log {
namespace {

struct SinkEntry {
    Sink sink;
    Level min_level;
    std::string scope;

    // Requiring a dot after the prefix keeps siblings apart: scope "a.b" takes "a.b" and "a.b.c"
    // but not "a.bc".
    bool takes(std::string_view logger, Level level) const {
        if (level < min_level) return false;
        if (scope.empty() || logger == scope) return true;
        return logger.size() > scope.size() && logger.substr(0, scope.size()) == scope &&
               logger[scope.size()] == '.';
    }
};

std::mutex& sinks_mutex() {
    static std::mutex m;
    return m;
}
std::map<int, SinkEntry>& sinks() {
    static std::map<int, SinkEntry> s;
    return s;
}
int& next_id() {
    static int id = 1;
    return id;
}

std::string arg_as_text(const Arg& a) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) return v;
            else if constexpr (std::is_same_v<T, double>) {
                char buf[64];
                // %g keeps six significant digits, so 1234567.0 under %s reads 1.23457e+06.
                std::snprintf(buf, sizeof buf, "%g", v);
                return buf;
            } else return std::to_string(v);
        },
        a);
}

}  // namespace

std::string format(std::string_view fmt, const std::vector<Arg>& args) {
    std::string out;
    out.reserve(fmt.size() + 32);
    size_t next = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        // A '%' that ends the text starts no placeholder and is copied like any other character.
        if (c != '%' || i + 1 >= fmt.size()) {
            out += c;
            continue;
        }
        if (fmt[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %[flags][width][.precision]conversion
        size_t j = i + 1;
        while (j < fmt.size() && std::string_view("-+ #0").find(fmt[j]) != std::string_view::npos) ++j;
        while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') ++j;
        if (j < fmt.size() && fmt[j] == '.') {
            ++j;
            while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') ++j;
        }
        // For an unknown conversion or a used-up argument list only the '%' is written here. The
        // loop then copies the rest as plain text, and no argument is consumed.
        if (j >= fmt.size() || std::string_view("sdifgerxX").find(fmt[j]) == std::string_view::npos ||
            next >= args.size()) {
            out += c;
            continue;
        }
        const char conv = fmt[j];
        std::string spec(fmt.substr(i, j - i));  // without the conversion letter
        const Arg& a = args[next++];
        char buf[512];
        if (conv == 's' || conv == 'r') {
            std::string text = arg_as_text(a);
            // Only string arguments get quotes under %r; numbers look the same as under %s.
            if (conv == 'r' && std::holds_alternative<std::string>(a)) text = "'" + text + "'";
            // A bare %s or %r appends the text directly, so the size of buf does not limit it.
            if (spec == "%") {
                out += text;
            } else {
                std::snprintf(buf, sizeof buf, (spec + "s").c_str(), text.c_str());
                out += buf;
            }
        } else if (conv == 'd' || conv == 'i' || conv == 'x' || conv == 'X') {
            // The argument is widened to long long to match the "ll" put into the spec: "%05d"
            // becomes "%05lld". A string argument is inserted as it is, without width or flags.
            long long v = 0;
            if (auto p = std::get_if<std::int64_t>(&a)) v = *p;
            else if (auto q = std::get_if<std::uint64_t>(&a)) v = static_cast<long long>(*q);
            else if (auto d = std::get_if<double>(&a)) v = static_cast<long long>(*d);
            else { out += arg_as_text(a); i = j; continue; }
            std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), v);
            out += buf;
        } else {
            double v = 0;
            if (auto d = std::get_if<double>(&a)) v = *d;
            else if (auto p = std::get_if<std::int64_t>(&a)) v = static_cast<double>(*p);
            else if (auto q = std::get_if<std::uint64_t>(&a)) v = static_cast<double>(*q);
            else { out += arg_as_text(a); i = j; continue; }
            std::snprintf(buf, sizeof buf, (spec + conv).c_str(), v);
            out += buf;
        }
        // Stops on the conversion letter; the loop's own ++i steps past it.
        i = j;
    }
    return out;
}

int add_sink(Sink sink, Level min_level, std::string scope) {
    std::lock_guard lock(sinks_mutex());
    // Ids start at 1 and count up, so the map also calls sinks in the order they were added.
    int id = next_id()++;
    sinks().emplace(id, SinkEntry{std::move(sink), min_level, std::move(scope)});
    return id;
}

// An emit_record already running on another thread may still call its copy of the removed sink
// after this returns.
void remove_sink(int id) {
    std::lock_guard lock(sinks_mutex());
    sinks().erase(id);
}

bool Logger::enabled(Level level) const {
    // Warnings and errors must pass even without a sink, because emit_record then prints them to
    // standard error.
    if (level >= Level::Warning) return true;
    std::lock_guard lock(sinks_mutex());
    for (const auto& [id, e] : sinks())
        if (e.takes(_name, level)) return true;
    return false;
}

void emit_record(std::string_view logger, Level level, std::string message) {
    Record rec{std::string(logger), level, std::move(message)};
    // Copying the sinks lets them run unlocked. A sink that logs or adds a sink would otherwise
    // block on the mutex its own thread holds.
    std::vector<Sink> targets;
    {
        std::lock_guard lock(sinks_mutex());
        for (const auto& [id, e] : sinks())
            if (e.takes(logger, level)) targets.push_back(e.sink);
    }
    if (targets.empty()) {
        if (level >= Level::Warning) std::fprintf(stderr, "%s\n", rec.message.c_str());
        return;
    }
    for (const auto& s : targets) {
        try {
            s(rec);
        } catch (...) {
            // A sink's failure never reaches the code that logged.
        }
    }
}

}  // namespace kestrovan::log
