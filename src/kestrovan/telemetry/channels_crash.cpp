// The crash payload and the shared UTC time stamp.
#include <cstdio>

#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/environment.h"

namespace kestrovan::telemetry {

QString _iso_z(std::optional<TimePoint> now) {
    using namespace std::chrono;
    // floor rounds down, not toward zero, so a time before 1970 still leaves a time of day between
    // 00:00:00 and 23:59:59: half a second before the epoch becomes 1969-12-31T23:59:59Z.
    const auto secs = floor<seconds>(now ? *now : system_clock::now());
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return QString::fromLatin1(buf);
}

JsonValue build_crash_payload(const QString& exception_type, const std::optional<Traceback>& tb,
                              std::optional<TimePoint> now, const std::optional<QString>& crash_id,
                              const IdMaker& make_id) {
    JsonArray stack;
    for (const QString& line : stack_frames(tb)) stack.emplace_back(line);
    // An empty crash_id counts as absent. make_id is tested before it is called because the
    // default IdMaker is empty, and calling an empty std::function throws.
    const QString id = crash_id && !crash_id->isEmpty() ? *crash_id : make_id ? make_id() : new_install_id();
    JsonObject payload;
    payload.add(QStringLiteral("crash_id"), id)
        .add(QStringLiteral("app_version"), app_version())
        .add(QStringLiteral("os"), os_label())
        .add(QStringLiteral("locale"), locale_tag())
        .add(QStringLiteral("exception_type"), scrub_text(exception_type))
        .add(QStringLiteral("stack"), std::move(stack))
        .add(QStringLiteral("ts"), _iso_z(now));
    // The exception type was already scrubbed on its own; the finished object goes through
    // scrub_report as a whole, so a field added above passes through it too.
    return scrub_report(payload);
}

}  // namespace kestrovan::telemetry
