#include "kestrovan/telemetry/scrubber.h"

#include <QRegularExpression>

namespace kestrovan::telemetry {

namespace {

const QString PKG = QStringLiteral("kestrovan");

// Unicode properties give \b, \d and \w their Unicode meaning: "café::1"
// keeps its "café", and digits of any script form an address.
struct Patterns {
    static constexpr auto OPTIONS = QRegularExpression::UseUnicodePropertiesOption;
    QRegularExpression mac{QStringLiteral(R"(\b(?:[0-9A-Fa-f]{2}[:-]){5}[0-9A-Fa-f]{2}\b)"), OPTIONS};
    QRegularExpression ipv6{QStringLiteral(R"(\b[0-9A-Fa-f]{0,4}::[0-9A-Fa-f:]*[0-9A-Fa-f]{1,4}\b)"
                                           R"(|\b(?:[0-9A-Fa-f]{1,4}:){3,}[0-9A-Fa-f]{1,4}\b)"),
                            OPTIONS};
    QRegularExpression ipv4{QStringLiteral(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"), OPTIONS};

    Patterns() {
        mac.optimize();
        ipv6.optimize();
        ipv4.optimize();
    }
};

// QRegularExpression may be shared across threads, but one set per thread
// keeps the crash path free of any shared state.
const Patterns& patterns() {
    thread_local const Patterns p;
    return p;
}

JsonValue walk(const JsonValue& value) {
    if (value.is_string()) return scrub_text(value.string());
    if (value.is_array()) {
        JsonArray out;
        out.reserve(value.array().size());
        for (const JsonValue& item : value.array()) out.push_back(walk(item));
        return out;
    }
    if (value.is_object()) {
        JsonObject out;
        out.members.reserve(value.object().members.size());
        for (const auto& [key, item] : value.object().members) out.add(key, walk(item));
        return out;
    }
    return value;
}

}  // namespace

QString scrub_text(const QString& value) {
    // Each pattern needs its separators: five of ":-" for a MAC, "::" or three
    // ":" for IPv6, three "." for IPv4. Texts without them skip that sweep.
    qsizetype colons = 0;
    qsizetype dashes = 0;
    qsizetype dots = 0;
    for (const QChar c : value) {
        colons += c == QLatin1Char(':');
        dashes += c == QLatin1Char('-');
        dots += c == QLatin1Char('.');
    }
    const Patterns& p = patterns();
    QString out = value;
    if (colons + dashes >= 5) out.replace(p.mac, QStringLiteral("<mac>"));
    if (colons >= 3 || (colons >= 2 && out.contains(QLatin1String("::")))) out.replace(p.ipv6, QStringLiteral("<ip>"));
    if (dots >= 3) out.replace(p.ipv4, QStringLiteral("<ip>"));
    return out;
}

QString _relativize(const QString& filename) {
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= filename.size(); ++i) {
        if (i == filename.size() || filename[i] == QLatin1Char('/') || filename[i] == QLatin1Char('\\')) {
            parts.append(filename.mid(start, i - start));
            start = i + 1;
        }
    }
    const qsizetype anchor = parts.lastIndexOf(PKG);
    if (anchor >= 0 && anchor + 1 < parts.size()) return parts.mid(anchor + 1).join(QLatin1Char('/'));
    return parts.last();
}

QStringList scrub_stack(const std::vector<StackFrame>& frames) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(frames.size()));
    for (const StackFrame& f : frames) {
        const QString path = _relativize(f.filename.isEmpty() ? QStringLiteral("?") : f.filename);
        const QString line = f.lineno ? QString::number(*f.lineno) : QStringLiteral("None");
        out.append(scrub_text(path + QLatin1Char(':') + line + QLatin1Char(' ') + f.name));
    }
    return out;
}

QStringList stack_frames(const std::optional<Traceback>& tb) {
    if (!tb) return {};
    return scrub_stack(*tb);
}

JsonValue scrub_report(const JsonValue& report) { return walk(report); }

}  // namespace kestrovan::telemetry
