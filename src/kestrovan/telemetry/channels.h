// The three channels' pure halves: the update manifest query and answer with
// release ordering, the crash payload and the usage payload, and the
// endpoint addresses. Nothing here touches the network.
//
// Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include "kestrovan/config.h"
#include "kestrovan/telemetry/json.h"
#include "kestrovan/telemetry/scrubber.h"
#include "kestrovan/telemetry/store.h"
#include "kestrovan/telemetry/transport.h"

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
// `base` (UPDATE_URL by default) + "?v=" + version + "&os=" + slug, nothing encoded.
QString update_query(const QString& version, const QString& slug, const QString& base = UPDATE_URL);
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


// ---- delivery: the channels' sending halves ----
// The three addresses the channels use: the build's by default; tests point
// them at a loopback server.
struct Endpoints {
    QString update = UPDATE_URL;
    QString crash = CRASH_URL;
    QString event = EVENT_URL;
};

// Fetches a JSON document: the object, none for another kind of JSON; throws
// on any failure. http_get_json unless another is given.
using FetchJsonFn = std::function<std::optional<QJsonObject>(const QString& url)>;

// What an update check found. Update: a newer release (in `info`). None:
// nothing newer was offered, or the day's check was already made. Failed: the
// gate was closed, the installed version is "dev", or the fetch or the reading
// of the manifest failed.
enum class UpdateStatus { Update, None, Failed };
struct UpdateCheckResult {
    UpdateStatus status = UpdateStatus::Failed;
    std::optional<UpdateInfo> info;
};

struct UpdateCheckOptions {
    FetchJsonFn fetch_json{};                       // empty: http_get_json
    std::optional<QString> current_version{};       // absent or empty: app_version()
    std::optional<TimePoint> now{};                 // absent: the present moment
    bool force = false;                             // skip the once-a-day throttle
    Endpoints endpoints{};
};

// The update check, synchronous. The gate, the day and the version are read
// unguarded (their errors reach the caller); everything from the fetch on
// becomes Failed.
UpdateCheckResult check_for_updates(Consent& consent, const UpdateCheckOptions& options = {});

// Queues one scrubbed crash report when the crash channel may send and its
// endpoint is set; false otherwise (nothing is built or queued). With a
// `lock_deadline` the consent reads wait for the settings lock only until then,
// and a read that times out
// counts as "may not send". The guard re-checks the gate on the telemetry
// thread the same way. `done` is marked once the send is done with.
bool record_crash(const std::shared_ptr<Consent>& consent, Transport& transport, const QString& exception_type,
                  const std::optional<Traceback>& tb, const Endpoints& endpoints = {},
                  std::optional<std::chrono::steady_clock::time_point> lock_deadline = std::nullopt,
                  std::shared_ptr<SendDone> done = nullptr, std::optional<TimePoint> now = std::nullopt);

// Queues the aggregate of the pending usage events when the channel may send,
// its endpoint is set and there are rows; the rows are deleted once the
// endpoint answers 2xx. A deletion after the spool was closed is swallowed.
bool flush_analytics(const std::shared_ptr<Consent>& consent, const std::shared_ptr<TelemetryStore>& store,
                     Transport& transport, std::optional<TimePoint> now = std::nullopt, const Endpoints& endpoints = {});

}  // namespace kestrovan::telemetry

Q_DECLARE_METATYPE(kestrovan::telemetry::UpdateInfo)
