// The telemetry service and the channels' sending halves, with a fake sender
// and a fake fetch: the update check's results and throttle, crash reports,
// the usage flush, start-up and shutdown order, and the process instance.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../storage/storage_test_util.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/telemetry/crash.h"
#include "kestrovan/telemetry/environment.h"
#include "kestrovan/telemetry/service.h"
#include "support/scoped_env.h"
#include "support/settings_lock.h"

namespace kestrovan::telemetry {
namespace {

using namespace std::chrono_literals;
using storage::testing::at_utc;
using storage::testing::RawDb;

// Runs the service against real settings and spool databases in a temporary folder, with only the
// network replaced. Fixture ties these together, and its transport has no worker, so a queued
// request moves only on drain_sync and a test can flip a switch between queueing and sending. Two
// shutdown tests start a real worker instead, because they measure how long a busy one is waited
// for. Crash hooks and the process instance outlive a single object, so the tests that install
// them also take them down.
const Endpoints LOOPBACK{QStringLiteral("https://127.0.0.1:9/latest.json"), QStringLiteral("https://127.0.0.1:9/crash"),
                         QStringLiteral("https://127.0.0.1:9/event")};

// A sender that records each request and answers `status`, after `delay`.
struct FakeHttp {
    struct Call {
        QString method, url;
        QByteArray body;
    };
    int status = 200;
    std::chrono::milliseconds delay{0};
    std::mutex m;
    std::vector<Call> calls;  // each recorded as it is answered
    // Counted on entry, before the delay, so begun at 1 with no recorded call means a request is
    // in flight.
    std::atomic<int> begun{0};

    // The returned function keeps a pointer to this object, which must therefore outlive every
    // transport that uses it.
    HttpFn fn() {
        return [this](const QString& method, const QString& url, const std::optional<QByteArray>& body) {
            ++begun;
            // The sleep comes before the lock, so count() is not held up while an answer is
            // pending.
            if (delay.count() > 0) std::this_thread::sleep_for(delay);
            std::lock_guard lk(m);
            calls.push_back({method, url, body.value_or(QByteArray())});
            return status;
        };
    }
    std::size_t count() {
        std::lock_guard lk(m);
        return calls.size();
    }
};

// A consenting profile, a spool and a transport drained by hand, in a temporary folder.
// Waits until a request has reached the sender: the worker thread may start
// late on a loaded machine, and a request not yet begun is dropped by a shutdown.
bool wait_for_request(const std::atomic<int>& begun) {
    // The limit turns a request that never arrives into a failed assertion instead of a hanging
    // test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (begun.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // The counter is read once more, so a request that arrives just at the deadline still counts.
    return begun.load() > 0;
}

// Member order matters: the folder comes first because the databases and the variable take their
// paths from it, and http precedes the transport that calls it. Destruction runs in reverse, so
// the fixture lets go of its store and transport before the sender and the folder go away.
struct Fixture {
    QTemporaryDir dir;
    // Points the default data folder into the temporary one, so a spool that the service opens by
    // itself lands there.
    test::ScopedEnv appdata{"LOCALAPPDATA", dir.path().toStdString()};
    std::shared_ptr<storage::SettingsStore> settings =
        std::make_shared<storage::SettingsStore>(dir.filePath(QStringLiteral("kestrovan.db")));
    FakeHttp http;
    std::shared_ptr<Transport> transport = std::make_shared<Transport>(Transport::Options{.http = http.fn(), .start_worker = false});
    std::shared_ptr<TelemetryStore> store = std::make_shared<TelemetryStore>(dir.filePath(QStringLiteral("spool.db")));

    // Opens the analytics gate only; tests that depend on the crash or update switch set it
    // themselves where its value matters.
    Fixture() {
        settings->set(KEY_DISCLOSED, QStringLiteral("1"));
        settings->set(KEY_ANALYTICS, QStringLiteral("1"));
    }
    // The service shares the fixture's settings, transport and, by default, store, so a test can
    // inspect them after the service has acted. Without a store the service opens its own spool
    // when it first needs one.
    std::shared_ptr<TelemetryService> service(bool with_store = true) {
        return std::make_shared<TelemetryService>(TelemetryService::Options{
            .settings = settings, .store = with_store ? store : nullptr, .transport = transport, .endpoints = LOOPBACK});
    }
    QString lazy_spool_path() const { return dir.path() + QStringLiteral("/Kestrovan/telemetry.db"); }
};

// ---- update check -----------------------------------------------------------

TEST(UpdateCheck, ThrottleGateVersionAndEveryFailureGiveTheirResult) {
    Fixture fx;
    Consent consent(fx.settings);
    int fetches = 0;
    std::optional<QJsonObject> answer = QJsonObject{{"latest_version", "9.0.0"}, {"notes", "n"}};
    bool fail = false;
    QString asked;
    // Captures by reference, so later changes to answer and fail decide what the next check
    // receives.
    const FetchJsonFn fetch = [&](const QString& url) {
        ++fetches;
        asked = url;
        if (fail) throw std::runtime_error("offline");
        return answer;
    };
    const TimePoint day1 = at_utc(2026, 7, 15, 9, 30, 0);
    // The last two times are only two seconds apart but on different dates, which shows that the
    // throttle goes by the date and not by elapsed hours.
    const TimePoint day1_later = at_utc(2026, 7, 15, 23, 59, 59);
    const TimePoint day2 = at_utc(2026, 7, 16, 0, 0, 1);
    const auto check = [&](TimePoint now, bool force = false, std::optional<QString> version = std::nullopt) {
        return check_for_updates(consent, {.fetch_json = fetch, .current_version = version, .now = now,
                                           .force = force, .endpoints = LOOPBACK});
    };

    // The gate closed: Failed, no request, the day untouched, even when forced.
    fx.settings->set(KEY_UPDATE, QStringLiteral("0"));
    EXPECT_EQ(check(day1, true).status, UpdateStatus::Failed);
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(consent.update_last_checked(), std::nullopt);
    fx.settings->set(KEY_UPDATE, QStringLiteral("1"));

    UpdateCheckResult r = check(day1, false, QStringLiteral("1.0.2"));
    EXPECT_EQ(r.status, UpdateStatus::Update);
    ASSERT_TRUE(r.info);
    EXPECT_EQ(r.info->latest_version, "9.0.0");
    // The query carries just the version and the OS slug.
    EXPECT_EQ(asked, LOOPBACK.update + QStringLiteral("?v=1.0.2&os=") + os_slug());
    EXPECT_EQ(consent.update_last_checked(), "2026-07-15");

    EXPECT_EQ(check(day1_later).status, UpdateStatus::None);  // the day is used
    EXPECT_EQ(fetches, 1);
    // Forcing passes the daily throttle, but not the closed gate tested above.
    EXPECT_EQ(check(day1_later, true).status, UpdateStatus::Update);  // forced
    EXPECT_EQ(fetches, 2);

    fail = true;
    EXPECT_EQ(check(day2).status, UpdateStatus::Failed);
    EXPECT_EQ(consent.update_last_checked(), "2026-07-16");  // a failed check uses up its day
    EXPECT_EQ(check(day2).status, UpdateStatus::None);
    EXPECT_EQ(fetches, 3);
    fail = false;

    // These checks are forced because day2 is already used up, and the fixed version 1.0.2 makes
    // the comparison independent of the build's own version.
    const struct {
        std::optional<QJsonObject> answer;
        UpdateStatus want;
    } answers[] = {
        {std::nullopt, UpdateStatus::Failed},                                  // JSON of another kind
        {QJsonObject{}, UpdateStatus::Failed},                                 // no latest_version
        {QJsonObject{{"latest_version", 2}}, UpdateStatus::Failed},            // not a text
        {QJsonObject{{"latest_version", "1.0.2"}}, UpdateStatus::None},        // not newer
        {QJsonObject{{"latest_version", "latest"}}, UpdateStatus::None},       // nothing newer offered
        {QJsonObject{{"latest_version", "1.0.3"}}, UpdateStatus::Update},
    };
    for (const auto& a : answers) {
        answer = a.answer;
        EXPECT_EQ(check(day2, true, QStringLiteral("1.0.2")).status, a.want);
    }

    // A version of "dev" fails before any fetch, yet the date is still stored, so the day is
    // marked as used ahead of the request.
    const int before = fetches;
    EXPECT_EQ(check(at_utc(2026, 7, 17, 1, 0, 0), false, QStringLiteral("dev")).status, UpdateStatus::Failed);
    EXPECT_EQ(fetches, before);
    EXPECT_EQ(consent.update_last_checked(), "2026-07-17");
}

TEST(TelemetryServiceUpdate, AnyErrorOfTheCheckIsFailed) {
    // No store is passed, since the update check does not need a spool.
    Fixture fx;
    auto service = std::make_shared<TelemetryService>(TelemetryService::Options{
        .settings = fx.settings, .transport = fx.transport,
        .fetch_json = [](const QString&) -> std::optional<QJsonObject> { throw std::runtime_error("x"); },
        .endpoints = LOOPBACK});
    // The exception from the fetch must come back as a status and not reach the caller.
    EXPECT_EQ(service->check_for_updates(std::nullopt, true).status, UpdateStatus::Failed);
    fx.settings->close();  // the gate's own read fails
    EXPECT_EQ(service->check_for_updates().status, UpdateStatus::Failed);
}

// ---- crash reports ----------------------------------------------------------

TEST(RecordCrash, QueuesOneScrubbedReportOnlyWhenAllowed) {
    Fixture fx;
    auto consent = std::make_shared<Consent>(fx.settings);
    const Traceback tb = {{QStringLiteral("/home/u/src/kestrovan/scan/core.cpp"), 120, QStringLiteral("_process")}};

    EXPECT_FALSE(record_crash(consent, *fx.transport, QStringLiteral("std::runtime_error"), tb));  // build endpoints: unset
    fx.settings->set(KEY_CRASH, QStringLiteral("0"));
    // With usable endpoints given, the switch is the only thing left that can refuse the report.
    EXPECT_FALSE(record_crash(consent, *fx.transport, QStringLiteral("std::runtime_error"), tb, LOOPBACK));
    fx.settings->set(KEY_CRASH, QStringLiteral("1"));

    // The done object lets a caller learn that the queued request has been dealt with; it is set
    // once the queue is drained.
    auto done = std::make_shared<SendDone>();
    EXPECT_TRUE(record_crash(consent, *fx.transport, QStringLiteral("Err 10.0.0.1"), tb, LOOPBACK, std::nullopt, done));
    fx.transport->drain_sync();
    EXPECT_TRUE(done->is_set());
    ASSERT_EQ(fx.http.count(), 1u);
    const QJsonObject body = QJsonDocument::fromJson(fx.http.calls[0].body).object();
    EXPECT_EQ(fx.http.calls[0].url, LOOPBACK.crash);
    // The type name goes through the scrubber as well as the stack, so an address inside it is
    // replaced.
    EXPECT_EQ(body.value("exception_type").toString(), "Err <ip>");
    EXPECT_EQ(body.value("stack").toArray().at(0).toString(), "scan/core.cpp:120 _process");

    // Switched off while it waits in the queue: not sent.
    EXPECT_TRUE(record_crash(consent, *fx.transport, QStringLiteral("E"), tb, LOOPBACK));
    // Consent is checked when the report is queued and again when it is about to be sent. The call
    // above returned true, yet the count stays at 1.
    fx.settings->set(KEY_CRASH, QStringLiteral("0"));
    fx.transport->drain_sync();
    EXPECT_EQ(fx.http.count(), 1u);
}

TEST(RecordCrash, AHeldSettingsLockMeansMayNotSendWithinTheDeadline) {
    Fixture fx;
    auto consent = std::make_shared<Consent>(fx.settings);
    // Holding the store's lock keeps the consent read from finishing, as a long operation
    // elsewhere would.
    std::unique_lock held(storage::SettingsStoreTestAccess::lock(*fx.settings));
    const auto start = std::chrono::steady_clock::now();
    // When the switch cannot be read within 100 ms the answer is no, so a crashing program is not
    // held up by a busy database.
    EXPECT_FALSE(record_crash(consent, *fx.transport, QStringLiteral("E"), {}, LOOPBACK, start + 100ms));
    // The bound is ten times the deadline, which leaves room for slow scheduling but still catches
    // a wait that ignores it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(TelemetryServiceCrash, AFailureTheSlotGuardCaughtIsReportedByTypeOnly) {
    Fixture fx;
    fx.settings->set(KEY_CRASH, QStringLiteral("1"));
    auto service = fx.service();
    // The message holds an address and a marker word, so the checks below can prove that no part
    // of it reaches the body.
    service->report_failure(std::make_exception_ptr(std::invalid_argument("host 10.0.0.7 secret")));
    fx.transport->drain_sync();
    ASSERT_EQ(fx.http.count(), 1u);
    const QJsonObject body = QJsonDocument::fromJson(fx.http.calls[0].body).object();
    EXPECT_EQ(fx.http.calls[0].url, LOOPBACK.crash);
    EXPECT_EQ(body.value("exception_type").toString(), "std::invalid_argument");
    EXPECT_FALSE(fx.http.calls[0].body.contains("secret"));
    EXPECT_FALSE(fx.http.calls[0].body.contains("10.0.0.7"));

    // Through the slot guard once crash reporting is installed; the switch still decides.
    service->install_crash_reporting();
    // guard_slot swallows the exception and returns false; the report is a side effect of the
    // installed reporter.
    EXPECT_FALSE(guard_slot("test slot", [] { throw std::runtime_error("boom"); }));
    fx.transport->drain_sync();
    ASSERT_EQ(fx.http.count(), 2u);
    EXPECT_EQ(QJsonDocument::fromJson(fx.http.calls[1].body).object().value("exception_type").toString(),
              "std::runtime_error");
    // The reporter stays installed, so the unchanged count shows that the switch is consulted for
    // each failure.
    fx.settings->set(KEY_CRASH, QStringLiteral("0"));
    guard_slot("test slot", [] { throw std::runtime_error("boom"); });
    fx.transport->drain_sync();
    EXPECT_EQ(fx.http.count(), 2u);
    // Both hooks are process-wide, and left in place they would tie later tests to this fixture's
    // service.
    uninstall();
    set_failure_reporter({});
}

// ---- usage flush and start-up ----------------------------------------------

TEST(TelemetryServiceStartup, RetentionThenFlushThenThisLaunchAndAFailingRetentionStopsNothing) {
    // Each round builds a new fixture, so neither rows nor the trigger carry over.
    for (const bool retention_fails : {false, true}) {
        Fixture fx;
        const TimePoint now = at_utc(2026, 7, 15, 9, 30, 0);
        fx.store->add_event(EVENT_EXPORT_USED, {}, at_utc(2025, 12, 1, 0, 0, 0));  // older than six months
        // Only about two weeks old at the chosen time, so retention keeps this row and the flush
        // has something to send in both rounds.
        fx.store->add_event(EVENT_APP_LAUNCHED, {}, at_utc(2026, 7, 1, 0, 0, 0));
        if (retention_fails) {
            RawDb raw(fx.store->path());
            // Makes every delete on the events table fail. That stops retention, and also the
            // deletion after a successful send, which is why the exact row count is checked only
            // in the other round.
            raw.exec("CREATE TRIGGER keep BEFORE DELETE ON events BEGIN SELECT RAISE(ABORT, 'kept'); END");
        }
        auto service = fx.service();
        service->run_startup_tasks(now);
        fx.transport->drain_sync();

        // All pending events travel as counts in one request, not as one request per event.
        ASSERT_EQ(fx.http.count(), 1u) << retention_fails;
        const QJsonObject events = QJsonDocument::fromJson(fx.http.calls[0].body).object().value("events").toObject();
        // The count of 1 is the row from 1 July; a 2 would mean that this launch was recorded
        // before the flush.
        EXPECT_EQ(events.value("app_launched").toInt(), 1);  // this launch's event is not in its own flush
        // The December row is gone if retention ran, and is still counted if the trigger blocked
        // it.
        EXPECT_EQ(events.value("export_used").toInt(), retention_fails ? 1 : 0);
        EXPECT_EQ(QJsonDocument::fromJson(fx.http.calls[0].body).object().value("ts").toString(), "2026-07-15T09:30:00Z");
        const auto rows = fx.store->pending_events();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().name, EVENT_APP_LAUNCHED);  // recorded after the flush
        if (!retention_fails) EXPECT_EQ(rows.size(), 1u);  // the flushed rows were deleted on 2xx
    }
}

TEST(TelemetryServiceStartup, ErrorStatusDeletesNothing) {
    Fixture fx;
    // The request goes out and is answered, but only a 2xx status may delete the rows it covered.
    fx.http.status = 500;
    fx.store->add_event(EVENT_EXPORT_USED);
    auto service = fx.service();
    service->run_startup_tasks();
    fx.transport->drain_sync();
    EXPECT_EQ(fx.http.count(), 1u);
    EXPECT_EQ(fx.store->pending_events().size(), 2u);  // the export and this launch
}

TEST(TelemetryServiceStartup, DefaultEndpointsFlushNothing) {
    Fixture fx;
    fx.store->add_event(EVENT_EXPORT_USED);
    auto consent = std::make_shared<Consent>(fx.settings);
    // Without explicit endpoints the build's own are used, and those are unset, so nothing is
    // queued.
    EXPECT_FALSE(flush_analytics(consent, fx.store, *fx.transport));
    // The same event and consent succeed once endpoints are given, which proves that only the
    // endpoints held back the first call.
    EXPECT_TRUE(flush_analytics(consent, fx.store, *fx.transport, std::nullopt, LOOPBACK));
}

// ---- switches, reset, shutdown ---------------------------------------------

TEST(TelemetryServiceSwitches, AnalyticsOffPurgesOnlyAnOpenSpool) {
    {
        Fixture fx;
        auto service = fx.service(/*with_store=*/false);
        service->set_enabled(ANALYTICS, false);
        EXPECT_FALSE(QFile::exists(fx.lazy_spool_path()));  // nothing opened just to purge
        service->set_enabled(ANALYTICS, true);
        // The first tracked event opens the spool and creates its file.
        service->track_export_used();
        EXPECT_TRUE(QFile::exists(fx.lazy_spool_path()));
        // Switching off another channel must leave the usage events alone.
        service->set_enabled(CRASH, false);
        EXPECT_EQ(service->_store_or_none()->pending_events().size(), 1u);
        service->set_enabled(ANALYTICS, false);
        EXPECT_TRUE(service->_store_or_none()->pending_events().empty());
        service->track_export_used();  // the gate is closed now
        EXPECT_TRUE(service->_store_or_none()->pending_events().empty());
    }
    // The second half repeats the purge with a spool that was handed in and is already open, so no
    // tracking call is needed first.
    Fixture fx;
    fx.store->add_event(EVENT_OVERRIDE_USED);
    auto service = fx.service();
    service->set_enabled(UPDATE, false);
    EXPECT_EQ(fx.store->pending_events().size(), 1u);
    service->set_enabled(ANALYTICS, false);
    EXPECT_TRUE(fx.store->pending_events().empty());
}

TEST(TelemetryServiceSwitches, AFailedResetIsToldApartFromOff) {
    Fixture fx;
    auto service = fx.service();
    fx.settings->set(KEY_ANALYTICS, QStringLiteral("0"));
    // Three outcomes must stay distinct: an empty text means analytics is off, a 32-character id
    // means success, and no value means the reset failed.
    EXPECT_EQ(service->reset_install_id(), QString());
    fx.settings->set(KEY_ANALYTICS, QStringLiteral("1"));
    const std::optional<QString> id = service->reset_install_id();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 32);
    // With the settings closed the switch cannot be read, and this must not be reported as off.
    fx.settings->close();
    EXPECT_EQ(service->reset_install_id(), std::nullopt);
}

TEST(TelemetryServiceShutdown, UnusedShutdownMakesNoSpoolAndTwiceIsHarmless) {
    Fixture fx;
    auto service = fx.service(/*with_store=*/false);
    // Shutdown has to succeed without opening the lazy spool just to close it again.
    EXPECT_TRUE(service->shutdown());
    EXPECT_TRUE(service->shutdown());
    EXPECT_FALSE(QFile::exists(fx.lazy_spool_path()));
}

TEST(TelemetryServiceShutdown, AFlushAnsweredTwoSecondsIntoShutdownIsDeletedNotResent) {
    Fixture fx;
    // Chosen to lie between the join limit and HTTP_TIMEOUT, so a shutdown that gives up early and
    // one that always waits in full both fail the test.
    fx.http.delay = 2000ms;
    // This transport starts its worker, unlike the fixture's, because the request has to be
    // running while shutdown waits.
    auto transport = std::make_shared<Transport>(Transport::Options{.http = fx.http.fn()});
    auto service = std::make_shared<TelemetryService>(TelemetryService::Options{
        .settings = fx.settings, .store = fx.store, .transport = transport, .endpoints = LOOPBACK});
    fx.store->add_event(EVENT_EXPORT_USED);
    service->run_startup_tasks();  // queues the flush
    ASSERT_TRUE(wait_for_request(fx.http.begun));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(service->shutdown());
    // Past the join limit, the answer was awaited (it is recorded once given),
    // but not the whole limit for a request.
    EXPECT_EQ(fx.http.count(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, HTTP_TIMEOUT);
    // Shutdown closed the service's spool, so the file is opened anew to see what was really
    // written to disk.
    TelemetryStore reopened(fx.store->path());
    const auto rows = reopened.pending_events();
    // The flushed export event must be gone, or the next start would send it a second time.
    ASSERT_EQ(rows.size(), 1u);  // only this launch's event is left for the next flush
    EXPECT_EQ(rows[0].name, EVENT_APP_LAUNCHED);
}

TEST(TelemetryServiceShutdown, AWorkerStillBusyAfterTheTimeOutIsAbandonedAndReported) {
    Fixture fx;
    // The sender below captures these locals by reference. They are declared before the transport
    // and must stay alive until its worker has finished.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> begun{0};
    auto transport = std::make_shared<Transport>(Transport::Options{
        .http = [&](const QString&, const QString&, const std::optional<QByteArray>&) {
            ++begun;
            std::unique_lock lk(m);
            // The predicate guards against spurious wake-ups and against a release that comes
            // before the wait begins.
            cv.wait(lk, [&] { return release; });
            return 200;
        }});
    auto service = std::make_shared<TelemetryService>(TelemetryService::Options{
        .settings = fx.settings, .store = fx.store, .transport = transport, .endpoints = LOOPBACK});
    fx.store->add_event(EVENT_EXPORT_USED);
    service->run_startup_tasks();
    ASSERT_TRUE(wait_for_request(begun));
    const auto start = std::chrono::steady_clock::now();
    // The sender cannot return until released, so shutdown has to give up and report false.
    EXPECT_FALSE(service->shutdown());  // the caller must not run destructors under it
    // Bounded: the join, the wait for the request and the sealed join (6.5 s), with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    // The thread is really still running, so the false result was not just a slow success.
    EXPECT_TRUE(transport->worker_running());
    {
        // The flag is set under the mutex so that the worker cannot test it and then miss the
        // notification.
        std::lock_guard lk(m);
        release = true;
    }
    cv.notify_all();
    // Stopping here also ends the worker before the mutex and condition variable it uses go out of
    // scope.
    EXPECT_TRUE(transport->stop(5000ms));  // its late deletion met a closed spool, silently
}

// ---- the process instance ---------------------------------------------------

TEST(TelemetryInstance, ModuleFunctionsBeforeInitAndReplacingAnInstance) {
    // The calls below only mean something if no earlier test left an instance behind.
    ASSERT_EQ(instance(), nullptr);
    // Without an instance the tracking functions must do nothing, so callers need no check of
    // their own.
    track_app_launched();
    track_scan_completed(5);
    track_export_used();
    track_override_used();
    // With nothing to stop, shutdown counts as successful.
    EXPECT_TRUE(shutdown());

    Fixture fx;
    auto a = fx.service();
    EXPECT_EQ(init(a), a);
    EXPECT_EQ(init(a), a);  // the same object again: not shut down
    track_scan_completed(11);
    // Reading the spool also proves that the repeated init left it open.
    ASSERT_EQ(fx.store->pending_events().size(), 1u);
    // The scan's number is stored as a range and not exactly: 11 falls into "11-25".
    EXPECT_EQ(fx.store->pending_events()[0].bucket, "11-25");

    // A second fixture has its own spool, so the checks can tell which instance received an event.
    Fixture other;
    auto b = other.service();
    EXPECT_EQ(init(b), b);  // a is shut down: its spool is closed
    // Reading a closed spool throws, which is how the test sees that replacing a shut it down.
    EXPECT_THROW(fx.store->pending_events(), storage::SqliteError);
    EXPECT_EQ(instance(), b);
    // The module functions now reach b, so the event lands in the second spool.
    track_override_used();
    EXPECT_EQ(other.store->pending_events().size(), 1u);
    EXPECT_TRUE(shutdown());
    // Shutdown also removes the instance, so the last call is again one with nothing to stop.
    EXPECT_EQ(instance(), nullptr);
    EXPECT_TRUE(shutdown());
}

}  // namespace
}  // namespace kestrovan::telemetry
