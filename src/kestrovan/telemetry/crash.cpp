// Crash hooks: the platform-neutral half (names and the choice of frames).
#include "kestrovan/telemetry/crash.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

namespace kestrovan::telemetry {

namespace {

// Index of the last top-level occurrence of `sep` in `s`, or -1.
qsizetype last_top_level(const QString& s, const QString& sep) {
    int depth = 0;
    qsizetype found = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'(' || c == u'<' || c == u'[' || c == u'{') ++depth;
        else if (c == u')' || c == u'>' || c == u']' || c == u'}') depth = depth > 0 ? depth - 1 : 0;
        else if (depth == 0 && QStringView(s).mid(i).startsWith(sep)) found = i;
    }
    return found;
}

// Removes the group that ends at the last character (")" or ">") by finding
// its opening bracket.
QString cut_trailing_group(const QString& s, QChar open, QChar close) {
    int depth = 0;
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        if (s[i] == close) ++depth;
        else if (s[i] == open && --depth == 0) return s.left(i);
    }
    return s;
}

bool is_hook_frame(const RawFrame& f) {
    return f.filename.endsWith(QLatin1String("telemetry/crash_linux.cpp")) ||
           f.filename.endsWith(QLatin1String("telemetry/crash_windows.cpp")) ||
           f.filename.endsWith(QLatin1String("telemetry/crash.cpp"));
}

// Frames of std::terminate, the throw, the unwinder and the signal trampoline.
bool is_runtime_frame(const RawFrame& f) {
    const QString name = bare_name(f.function);
    static const char* const exact[] = {"terminate", "__terminate", "__cxa_throw", "__cxa_rethrow",
                                        "rethrow_exception", "__cxa_call_terminate", "__clang_call_terminate",
                                        "__restore_rt", "__cxa_call_unexpected"};
    for (const char* e : exact)
        if (name == QLatin1String(e)) return true;
    return name.startsWith(QLatin1String("_Unwind_")) || name.startsWith(QLatin1String("__gxx_personality"));
}

}  // namespace

QString demangle(const char* name) {
    if (!name) return {};
    int status = -1;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && out) {
        QString text = QString::fromUtf8(out);
        std::free(out);
        return text;
    }
    std::free(out);
    return QString::fromUtf8(name);
}

QString bare_name(const QString& demangled) {
    QString s = demangled.trimmed();
    if (const qsizetype clone = s.indexOf(QLatin1String(" [clone")); clone > 0) s = s.left(clone);
    // Qualifiers after the parameter list.
    for (bool again = true; again;) {
        again = false;
        for (const char* q : {" const", " volatile", " &&", " &", " noexcept"}) {
            if (s.endsWith(QLatin1String(q))) {
                s.chop(static_cast<qsizetype>(std::strlen(q)));
                again = true;
            }
        }
    }
    if (s.endsWith(u')')) s = cut_trailing_group(s, u'(', u')');
    if (s.endsWith(u'>') && !s.endsWith(QLatin1String("operator>")) && !s.endsWith(QLatin1String("operator->")) &&
        !s.endsWith(QLatin1String("operator>>")))
        s = cut_trailing_group(s, u'<', u'>');
    if (const qsizetype colons = last_top_level(s, QStringLiteral("::")); colons >= 0) s = s.mid(colons + 2);
    if (!s.startsWith(QLatin1String("operator"))) {
        if (const qsizetype space = last_top_level(s, QStringLiteral(" ")); space >= 0) s = s.mid(space + 1);
    }
    return s.trimmed();
}

Traceback select_frames(const std::vector<RawFrame>& innermost_first, std::uintptr_t fault_pc) {
    std::size_t first = 0;
    bool found = false;
    if (fault_pc != 0) {
        for (std::size_t i = 0; i < innermost_first.size(); ++i) {
            // The unwinder reports the faulting instruction itself, or one byte before it.
            if (innermost_first[i].pc == fault_pc || innermost_first[i].pc + 1 == fault_pc) {
                first = i;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        // Skip the leading run of the hook's own frames, the runtime's and
        // frames without any symbol (local ones of the runtime), up to the
        // last runtime frame in it.
        first = 0;
        for (std::size_t i = 0; i < innermost_first.size(); ++i) {
            const RawFrame& f = innermost_first[i];
            if (is_hook_frame(f) || is_runtime_frame(f)) first = i + 1;
            else if (!f.filename.isEmpty() || !f.function.isEmpty()) break;
        }
        // A nameless frame right after them is the signal trampoline.
        while (first < innermost_first.size() && innermost_first[first].filename.isEmpty() &&
               innermost_first[first].function.isEmpty())
            ++first;
    }
    Traceback out;
    for (std::size_t i = innermost_first.size(); i > first; --i) {
        const RawFrame& f = innermost_first[i - 1];
        const QString name = bare_name(f.function);
        out.push_back(StackFrame{f.filename, f.lineno > 0 ? std::optional<int>(f.lineno) : std::nullopt,
                                 name.isEmpty() ? QStringLiteral("?") : name});
    }
    return out;
}

}  // namespace kestrovan::telemetry
