// The three channels' pure halves: the update manifest query and answer with
// release ordering, the crash payload and the usage payload, and the
// endpoint addresses. Nothing here touches the network.
//
// Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include "kestrovan/config.h"
#include "kestrovan/telemetry/json.h"
#include "kestrovan/telemetry/scrubber.h"
#include "kestrovan/telemetry/store.h"

namespace kestrovan::telemetry {

class Consent;

// ---- endpoints (hosts are build settings; unset ones sit under .invalid) ----
inline const QString UPDATE_URL =
    QStringLiteral("https://") + QLatin1String(config::UPDATE_URL_HOST) + QStringLiteral("/latest.json");
inline const QString CRASH_URL =
    QStringLiteral("https://") + QLatin1String(config::TELEMETRY_URL_HOST) + QStringLiteral("/crash");
inline const QString EVENT_URL =
    QStringLiteral("https://") + QLatin1String(config::TELEMETRY_URL_HOST) + QStringLiteral("/event");
inline const QString WEBSITE_URL = QStringLiteral("https://") + QLatin1String(config::WEBSITE_URL_HOST);

// ---- update check ----
// A newer release the interface may tell the user about.
struct UpdateInfo {
    QString latest_version;
    QString download_url;
    QString notes;
    QString published;
    bool mandatory = false;
    bool operator==(const UpdateInfo&) const = default;
};

// True only when `latest` is a strictly newer release than `current`; false
// when either is unparseable.
bool is_newer(const QString& latest, const QString& current);
// UPDATE_URL + "?v=" + version + "&os=" + slug, nothing encoded.
QString update_query(const QString& version, const QString& slug);
// An UpdateInfo when "latest_version" is a text strictly newer than
// `current_version`, else absent.
std::optional<UpdateInfo> parse_update_response(const QJsonObject& data, const QString& current_version);

// ---- crash reports ----
// UTC to the second, "2026-07-15T09:30:00Z"; the current time when absent.
QString _iso_z(std::optional<TimePoint> now = std::nullopt);
using IdMaker = std::function<QString()>;
// The scrubbed crash payload. An absent or empty `crash_id` is made by
// `make_id` (a new 32-digit install-style UUID by default).
JsonValue build_crash_payload(const QString& exception_type, const std::optional<Traceback>& tb,
                              std::optional<TimePoint> now = std::nullopt,
                              const std::optional<QString>& crash_id = std::nullopt, const IdMaker& make_id = {});

// ---- usage statistics ----
inline const QString EVENT_APP_LAUNCHED = QStringLiteral("app_launched");
inline const QString EVENT_SCAN_COMPLETED = QStringLiteral("scan_completed");
inline const QString EVENT_EXPORT_USED = QStringLiteral("export_used");
inline const QString EVENT_OVERRIDE_USED = QStringLiteral("override_used");

// "1-10" (0 and negatives too), "11-25", "26-50" or "50+".
QString bucket_for_count(std::int64_t count);
// The aggregate of `rows` (oldest first) with the consent's install id.
JsonValue build_analytics_payload(Consent& consent, const std::vector<EventRow>& rows,
                                  std::optional<TimePoint> now = std::nullopt);

}  // namespace kestrovan::telemetry

Q_DECLARE_METATYPE(kestrovan::telemetry::UpdateInfo)
