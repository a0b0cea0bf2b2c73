// The channels' sending halves: the update check, crash reports and the usage
// flush, over the transport.
#include <cxxabi.h>

#include "kestrovan/storage/db.h"
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/crash.h"
#include "kestrovan/telemetry/environment.h"
#include "kestrovan/telemetry/transport.h"

namespace kestrovan::telemetry {

namespace {

// The day is taken in UTC, so the update throttle rolls over at 00:00Z and not at local midnight:
// 2026-07-15T23:59:59Z gives "2026-07-15", one second later "2026-07-16".
QString utc_day(std::optional<TimePoint> now) {
    using namespace std::chrono;
    const year_month_day ymd{floor<days>(now ? *now : system_clock::now())};
    return QString::asprintf("%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                             static_cast<unsigned>(ymd.day()));
}

// The crash gate, bounded when a deadline is given.
bool may_send_crash(Consent& consent, std::optional<std::chrono::steady_clock::time_point> deadline) {
    return deadline ? consent.may_send(CRASH, *deadline) : consent.may_send(CRASH);
}

}  // namespace

UpdateCheckResult check_for_updates(Consent& consent, const UpdateCheckOptions& options) {
    UpdateCheckResult result;
    if (!consent.may_send(UPDATE)) return result;  // Failed: the gate is closed
    const QString today = utc_day(options.now);
    if (!options.force && consent.update_last_checked() == today) return {UpdateStatus::None, std::nullopt};
    // Stored before the version test and the fetch, so an attempt that fails still uses up the
    // day: the next unforced call on that day returns None, not Failed. A forced check stores the
    // day as well.
    consent.set_update_last_checked(today);
    const QString version =
        options.current_version && !options.current_version->isEmpty() ? *options.current_version : app_version();
    if (version == QLatin1String("dev")) return result;
    try {
        const FetchJsonFn fetch = options.fetch_json ? options.fetch_json : FetchJsonFn(&http_get_json);
        const std::optional<QJsonObject> answer = fetch(update_query(version, os_slug(), options.endpoints.update));
        // A manifest without a text version is Failed, while a readable one that offers nothing
        // newer falls through to None below.
        if (!answer || !answer->value(QLatin1String("latest_version")).isString()) return result;
        if (std::optional<UpdateInfo> info = parse_update_response(*answer, version))
            return {UpdateStatus::Update, std::move(info)};
        return {UpdateStatus::None, std::nullopt};
    } catch (const abi::__forced_unwind&) {
        // Thread cancellation in glibc unwinds with this exception, and a catch-all that does not
        // rethrow it aborts the process.
        throw;
    } catch (...) {
        return result;
    }
}

// False means a closed gate or an unset endpoint, and done is then left unmarked. True means only
// that both tests passed: a report that fails to build or queue also returns true, with done
// marked here so that a waiter is released.
bool record_crash(const std::shared_ptr<Consent>& consent, Transport& transport, const QString& exception_type,
                  const std::optional<Traceback>& tb, const Endpoints& endpoints,
                  std::optional<std::chrono::steady_clock::time_point> lock_deadline, std::shared_ptr<SendDone> done,
                  std::optional<TimePoint> now) {
    // A build without a crash host has no channel to report on.
    if (!endpoint_set(endpoints.crash)) return false;
    if (!may_send_crash(*consent, lock_deadline)) return false;
    try {
        const QByteArray body = to_json_bytes(build_crash_payload(exception_type, tb, now));
        std::shared_ptr<Consent> gate = consent;
        const bool bounded = lock_deadline.has_value();
        // The guard runs later on another thread, so it holds its own share of the consent and
        // takes a fresh deadline at that moment; the caller's lock_deadline may have passed by
        // then.
        Send send{CRASH, QStringLiteral("POST"), endpoints.crash, body, [gate, bounded] {
                      return bounded ? gate->may_send(CRASH, crash_lock_deadline()) : gate->may_send(CRASH);
                  }};
        // Copied, not moved, because the catch-all below still needs done if submit throws.
        send.done = done;
        transport.submit(std::move(send));
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // A report that cannot be built or queued is lost silently.
        if (done) done->mark();
    }
    return true;
}

bool flush_analytics(const std::shared_ptr<Consent>& consent, const std::shared_ptr<TelemetryStore>& store,
                     Transport& transport, std::optional<TimePoint> now, const Endpoints& endpoints) {
    if (!endpoint_set(endpoints.event)) return false;
    if (!consent->may_send(ANALYTICS)) return false;
    const std::vector<EventRow> rows = store->pending_events();
    if (rows.empty()) return false;
    // The ids are fixed together with the body, so an event recorded after pending_events() is not
    // in the list to delete: with rows 1 to 3 in the body, a later row 4 waits for the next flush.
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const EventRow& row : rows) ids.push_back(row.id);
    const QByteArray body = to_json_bytes(build_analytics_payload(*consent, rows, now));
    std::shared_ptr<Consent> gate = consent;
    std::shared_ptr<TelemetryStore> spool = store;
    // Both callbacks hold shared pointers by value, which keeps the consent and the store alive
    // until the transport drops the send, even if the caller has released its own.
    transport.submit(Send{ANALYTICS, QStringLiteral("POST"), endpoints.event, body,
                          [gate] { return gate->may_send(ANALYTICS); },
                          [spool, ids] {
                              try {
                                  spool->delete_events(ids);
                              } catch (const storage::SqliteError&) {
                                  // The spool was closed at shutdown before this answer came.
                              }
                          }});
    return true;
}

}  // namespace kestrovan::telemetry
