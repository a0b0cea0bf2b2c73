// Send transport with a fake sender: queue bound, guards, success statuses,
// stop and restart, synchronous draining and the HTTPS-only refusal.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kestrovan/errors.h"
#include "kestrovan/telemetry/transport.h"

namespace kestrovan::telemetry {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A sender that records each URL and, while held, blocks inside the request.
class FakeHttp {
public:
    // The returned function keeps a pointer to this object, so a FakeHttp must outlive the
    // Transport that uses it; the tests declare it first for that reason. Each call gives the same
    // status.
    HttpFn fn(int status = 200) {
        return [this, status](const QString&, const QString& url, const std::optional<QByteArray>&) {
            std::unique_lock lk(_m);
            _urls.push_back(url);
            _thread_names.push_back(thread_name());
            // The call is recorded and announced before it may block, so a test can learn that the
            // worker is inside a request. notify_all is needed because waiting tests and held
            // calls share one condition variable.
            _cv.notify_all();
            // Waiting gives up the mutex, so other calls can be recorded while this one is held.
            if (_hold_only.isEmpty() || url == _hold_only) _cv.wait(lk, [&] { return !_held; });
            return status;
        };
    }
    // Set this before submitting; a call that has already passed its check is not held back.
    void hold(const QString& only = {}) {
        std::lock_guard lk(_m);
        _held = true;
        _hold_only = only;
    }
    void release() { std::lock_guard lk(_m); _held = false; _cv.notify_all(); }
    // Counts calls that have begun, not ended, and returns false when the limit runs out.
    bool wait_for_calls(std::size_t n, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lk(_m);
        return _cv.wait_for(lk, limit, [&] { return _urls.size() >= n; });
    }
    std::vector<QString> urls() { std::lock_guard lk(_m); return _urls; }
    std::vector<std::string> thread_names() { std::lock_guard lk(_m); return _thread_names; }

private:
    static std::string thread_name() {
        // The kernel's own name for the calling thread. Linux keeps at most 15 characters, and
        // "kestrovan-telem" is exactly that long.
        std::ifstream comm("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    }
    std::mutex _m;
    std::condition_variable _cv;
    std::vector<QString> _urls;
    std::vector<std::string> _thread_names;
    bool _held = false;
    QString _hold_only;  // empty: every call blocks while held
};

Send make_send(const QString& url, std::function<bool()> guard = [] { return true; },
               std::function<void()> on_success = {}) {
    Send s{QStringLiteral("crash"), QStringLiteral("POST"), url, QByteArray("{}"), std::move(guard), std::move(on_success)};
    // Lets a test wait for the send to be dealt with. Copy the pointer before moving the Send
    // away.
    s.done = std::make_shared<SendDone>();
    return s;
}

QString url(int i) { return QStringLiteral("https://t.example/%1").arg(i); }

TEST(Transport, QueueHoldsThirtyTwoBehindABlockedSendAndDropsTheNext) {
    FakeHttp http;
    http.hold();
    Transport transport({.http = http.fn()});
    transport.submit(make_send(url(0)));
    // Send 0 has now left the queue, so sends 1 to 32 fill it and send 33 finds no room.
    ASSERT_TRUE(http.wait_for_calls(1));  // the worker is inside send 0

    std::vector<std::shared_ptr<SendDone>> done;
    for (int i = 1; i <= 33; ++i) {
        Send s = make_send(url(i));
        done.push_back(s.done);
        const auto start = Clock::now();
        transport.submit(std::move(s));
        // A full queue must drop the send and not make the caller wait.
        EXPECT_LT(Clock::now() - start, 50ms) << "submit " << i << " waited";
    }
    // A dropped send is still marked done, so nobody waits for it in vain; done does not mean
    // sent.
    EXPECT_TRUE(done.back()->is_set()) << "the 33rd send was dropped at once";
    EXPECT_FALSE(done.front()->is_set());

    http.release();
    ASSERT_TRUE(http.wait_for_calls(33));
    // Index 31 is send 32, the last one that found room.
    ASSERT_TRUE(done[31]->wait_until(Clock::now() + 5s));
    std::vector<QString> want;
    for (int i = 0; i <= 32; ++i) want.push_back(url(i));
    EXPECT_EQ(http.urls(), want);
    for (const std::string& name : http.thread_names()) EXPECT_EQ(name, "kestrovan-telem");
    EXPECT_TRUE(transport.stop());
}

TEST(Transport, GuardIsEvaluatedAtSendTime) {
    FakeHttp http;
    http.hold();
    Transport transport({.http = http.fn()});
    transport.submit(make_send(url(0)));
    ASSERT_TRUE(http.wait_for_calls(1));

    std::atomic<bool> allowed{true};
    std::atomic<int> successes{0};
    Send guarded = make_send(url(1), [&] { return allowed.load(); }, [&] { ++successes; });
    auto guarded_done = guarded.done;
    transport.submit(std::move(guarded));
    // The worker is still held in send 0, so the guard of send 1 can't have been asked yet.
    allowed = false;  // the user switched the channel off after the send was queued
    Send after = make_send(url(2));
    auto after_done = after.done;
    transport.submit(std::move(after));
    http.release();

    // One worker takes the sends in order, so once send 2 is done, send 1 has been dealt with as
    // well.
    ASSERT_TRUE(after_done->wait_until(Clock::now() + 5s));
    // A send stopped by its guard is also marked done.
    EXPECT_TRUE(guarded_done->is_set());
    EXPECT_EQ(http.urls(), (std::vector<QString>{url(0), url(2)}));
    EXPECT_EQ(successes, 0);
}

TEST(Transport, SuccessActionRunsOnTwoHundredsOnlyAndMayThrow) {
    // 199 and 300 lie just outside the success range, 200 and 299 on its edges.
    for (const int status : {199, 200, 204, 299, 300, 500}) {
        FakeHttp http;
        // Without a worker the send runs on this thread inside drain_sync, so a plain int is
        // enough for the count.
        Transport transport({.http = http.fn(status), .start_worker = false});
        int successes = 0;
        transport.submit(make_send(url(0), [] { return true; }, [&] { ++successes; }));
        transport.drain_sync();
        EXPECT_EQ(successes, (status >= 200 && status < 300) ? 1 : 0) << status;
    }

    FakeHttp http;
    Transport transport({.http = http.fn(204)});
    // An exception leaving a std::thread function ends the process, so the worker has to catch it.
    // The second send shows that it carries on.
    transport.submit(make_send(url(0), [] { return true; }, [] { throw std::runtime_error("success action failed"); }));
    Send next = make_send(url(1));
    auto next_done = next.done;
    transport.submit(std::move(next));
    ASSERT_TRUE(next_done->wait_until(Clock::now() + 5s));
    EXPECT_EQ(http.urls(), (std::vector<QString>{url(0), url(1)}));
}

TEST(Transport, StopWithoutWorkerReturnsAtOnce) {
    Transport transport({.http = [](const QString&, const QString&, const std::optional<QByteArray>&) { return 200; }});
    const auto start = Clock::now();
    // Nothing was submitted, so there is no send to wait for and stop() reports success.
    EXPECT_TRUE(transport.stop());
    EXPECT_LT(Clock::now() - start, 50ms);
    EXPECT_FALSE(transport.worker_running());
}

TEST(Transport, StopOverAHangingSendGivesUpAfterTheJoinLimitAndSubmitStartsAgain) {
    FakeHttp http;
    http.hold();
    Transport transport({.http = http.fn()});
    transport.submit(make_send(url(0)));
    ASSERT_TRUE(http.wait_for_calls(1));

    const auto start = Clock::now();
    // False means that the worker was still busy when the default limit ran out. The bounds below
    // place that limit near one second.
    EXPECT_FALSE(transport.stop());
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 950ms);
    EXPECT_LT(waited, 2s);
    EXPECT_TRUE(transport.worker_running());

    http.release();  // the hung request ends; the worker takes the marker and ends
    EXPECT_TRUE(transport.stop(5000ms));
    EXPECT_FALSE(transport.worker_running());

    // After a completed stop, submit has to bring up a new worker, and send 0 must not go out
    // again.
    Send again = make_send(url(1));
    auto again_done = again.done;
    transport.submit(std::move(again));
    ASSERT_TRUE(again_done->wait_until(Clock::now() + 5s));
    EXPECT_EQ(http.urls(), (std::vector<QString>{url(0), url(1)}));
    EXPECT_EQ(http.thread_names().back(), "kestrovan-telem");
}

TEST(Transport, AfterSealInFlightSendFinishesAndNothingFurtherStarts) {
    FakeHttp http;
    http.hold();
    Transport transport({.http = http.fn()});
    std::atomic<int> successes{0};
    transport.submit(make_send(url(0), [] { return true; }, [&] { ++successes; }));
    ASSERT_TRUE(http.wait_for_calls(1));
    Send queued = make_send(url(1));
    auto queued_done = queued.done;
    transport.submit(std::move(queued));

    // The stop fails because send 0 is held, with send 1 still queued behind it.
    EXPECT_FALSE(transport.stop(100ms));
    transport.seal();
    // The request in flight counts as work even after seal().
    EXPECT_FALSE(transport.wait_idle(100ms));
    http.release();
    EXPECT_TRUE(transport.wait_idle(5000ms));
    // The queued send is marked done without being made, as the list of URLs below confirms.
    EXPECT_TRUE(queued_done->wait_until(Clock::now() + 5s));
    EXPECT_TRUE(transport.stop(5000ms));
    // Sealing does not cancel the success action of the send that was already running.
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(http.urls(), (std::vector<QString>{url(0)}));
}

TEST(Transport, DrainSyncSkipsStopMarkersAndProcessesTheRest) {
    FakeHttp http;
    Transport empty({.http = http.fn(), .start_worker = false});
    empty.drain_sync();  // returns at once

    // A hung worker leaves a stop marker queued between two sends; draining on
    // the caller processes both and drops the marker.
    FakeHttp hung;
    // Only send 0 is held. Were all calls held, drain_sync would block this thread in send 1, and
    // release() further down would never be reached.
    hung.hold(url(0));
    Transport transport({.http = hung.fn()});
    transport.submit(make_send(url(0)));
    ASSERT_TRUE(hung.wait_for_calls(1));
    transport.submit(make_send(url(1)));
    // The failed stop leaves its marker behind send 1, and the next submit puts send 2 after it.
    EXPECT_FALSE(transport.stop(10ms));
    transport.submit(make_send(url(2)));
    // Runs sends 1 and 2 on this thread while the worker is still blocked in send 0.
    transport.drain_sync();
    EXPECT_EQ(hung.urls(), (std::vector<QString>{url(0), url(1), url(2)}));
    hung.release();
    // With the first marker gone, the worker still has to end on this second stop.
    EXPECT_TRUE(transport.stop(5000ms));
}

TEST(Transport, PlainOrCapitalisedSchemesAreRefusedBeforeAnyConnection) {
    // The addresses fail for different reasons: plain HTTP, a capitalised scheme, no host, a host
    // under the reserved name .invalid, and another protocol.
    for (const char* address : {"http://127.0.0.1:9/x", "HTTPS://127.0.0.1:9/x", "https://", "https://x.invalid/crash",
                                "ftp://127.0.0.1/x"}) {
        EXPECT_THROW(http_post(QStringLiteral("POST"), QString::fromLatin1(address), QByteArray("{}")), ValueError)
            << address;
        EXPECT_THROW(http_get_json(QString::fromLatin1(address)), ValueError) << address;
    }
    EXPECT_TRUE(endpoint_set(QStringLiteral("https://127.0.0.1:8443/crash")));
    // An address under .invalid counts as not configured, just like an empty one.
    EXPECT_FALSE(endpoint_set(QStringLiteral("https://telemetry.invalid/crash")));
    EXPECT_FALSE(endpoint_set(QString()));

    // Through the worker the refusal is silent and the next send goes out.
    Transport transport;  // the real sender
    Send bad = make_send(QStringLiteral("http://127.0.0.1:9/event"));
    auto bad_done = bad.done;
    transport.submit(std::move(bad));
    // The sender throws ValueError on the worker thread, and the send must still be marked done.
    EXPECT_TRUE(bad_done->wait_until(Clock::now() + 5s));
}

TEST(DecodeJsonBody, StrictUtf8AndOneValueOfAnyKind) {
    // The result is an optional: an object for {}, nullopt for valid JSON of another kind, and an
    // exception for input that is not one JSON value.
    EXPECT_EQ(decode_json_body("{}"), QJsonObject());
    EXPECT_EQ(decode_json_body(" {\"a\": 1} ")->value("a").toInt(), 1);
    for (const char* other : {"[]", "null", "2", "\"text\"", "true"})
        EXPECT_EQ(decode_json_body(other), std::nullopt) << other;
    // "1,2" and "{}][" hold more than one value. The last three are JSON strings with bad UTF-8:
    // 0xFF never occurs in it, C0 AF is an overlong form of "/", and ED A0 80 encodes the
    // surrogate U+D800.
    for (const QByteArray& bad : {QByteArray(""), QByteArray("not json"), QByteArray("1,2"), QByteArray("{}]["),
                                 QByteArray("{\"a\": \"\xff\"}"), QByteArray("\"\xc0\xaf\""),
                                 QByteArray("\"\xed\xa0\x80\"")})
        EXPECT_THROW(decode_json_body(bad), TransportError) << bad.toStdString();
}

}  // namespace
}  // namespace kestrovan::telemetry
