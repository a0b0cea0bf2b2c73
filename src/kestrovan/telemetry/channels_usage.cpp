// The usage payload: counts of the spooled events and the latest scan's bucket.
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/environment.h"

namespace kestrovan::telemetry {

// Both ends of a range are inclusive and the tests run upwards, so 25 gives "11-25", 26 gives
// "26-50" and 51 is the first count to give "50+".
QString bucket_for_count(std::int64_t count) {
    if (count <= 10) return QStringLiteral("1-10");
    if (count <= 25) return QStringLiteral("11-25");
    if (count <= 50) return QStringLiteral("26-50");
    return QStringLiteral("50+");
}

JsonValue build_analytics_payload(Consent& consent, const std::vector<EventRow>& rows, std::optional<TimePoint> now) {
    std::int64_t launched = 0;
    std::int64_t exports = 0;
    std::int64_t overrides = 0;
    QString latest_bucket;
    // One pass over the rows. Later scans overwrite the bucket, so buckets "1-10" then "26-50"
    // leave "26-50"; the rows must therefore come oldest first.
    for (const EventRow& row : rows) {
        if (row.name == EVENT_APP_LAUNCHED) ++launched;
        else if (row.name == EVENT_EXPORT_USED) ++exports;
        else if (row.name == EVENT_OVERRIDE_USED) ++overrides;
        else if (row.name == EVENT_SCAN_COMPLETED && !row.bucket.isEmpty()) latest_bucket = row.bucket;
    }
    JsonObject events;
    events.add(EVENT_APP_LAUNCHED, launched);
    // Without a bucket the key is left out, while the three counts are sent even at 0.
    if (!latest_bucket.isEmpty())
        events.add(EVENT_SCAN_COMPLETED, JsonObject{}.add(QStringLiteral("device_count_bucket"), latest_bucket));
    events.add(EVENT_EXPORT_USED, exports).add(EVENT_OVERRIDE_USED, overrides);

    JsonObject payload;
    // install_id() makes and stores an id when there is none, so building a payload can write to
    // the settings store.
    payload.add(QStringLiteral("install_id"), consent.install_id())
        .add(QStringLiteral("app_version"), app_version())
        .add(QStringLiteral("os"), os_label())
        .add(QStringLiteral("events"), std::move(events))
        .add(QStringLiteral("ts"), _iso_z(now));
    return payload;
}

}  // namespace kestrovan::telemetry
