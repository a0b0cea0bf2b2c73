// ScanWorker with every network seam replaced: nothing here leaves the process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestrovan/authorization.h"
#include "kestrovan/scan/engine.h"
#include "support/log_capture.h"

using namespace kestrovan;
using namespace kestrovan::scan;
using namespace std::chrono_literals;
using kestrovan::test::LogCapture;

namespace {

// The answer is fixed at construction and the acknowledgment is ignored, so nothing that happens
// during a run can turn a refused gate into an open one.
class FixedAuth final : public AuthorizationProvider {
public:
    explicit FixedAuth(bool answer) : _answer(answer) {}
    bool is_authorized() override { return _answer; }
    void record_acknowledgment() override {}

private:
    bool _answer;
};

// Queued delivery needs an application object; one for the whole binary.
class ScanWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps references to argc and argv for its whole life, so both need
            // static storage. The instance check above stops a repeated suite set-up from creating
            // a second application.
            static int argc = 1;
            static char name[] = "kestrovan_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);  // lives until the process ends
        }
    }
};

// Every signal of a worker, in the order the worker thread emitted them.
class Recorder {
public:
    explicit Recorder(ScanWorker& w) {
        // Runs on the worker thread while the test thread may be reading the names, hence the
        // lock. Each connection holds its own copy of the lambda, but all copies point at this
        // recorder, so it must not be destroyed while the worker can still emit.
        auto add = [this](std::string name) {
            std::lock_guard lock(_m);
            _names.push_back(std::move(name));
        };
        // The worker object belongs to the test thread, so an automatic connection would queue
        // these calls until that thread's event loop ran. A direct one runs inside the emit, which
        // gives the true emission order without an event loop.
        const auto direct = Qt::DirectConnection;
        QObject::connect(&w, &ScanWorker::discovered, &w, [add](const DeviceEntry&) { add("discovered"); }, direct);
        QObject::connect(&w, &ScanWorker::device_found, &w, [add](const DeviceEntry&) { add("device_found"); }, direct);
        QObject::connect(&w, &ScanWorker::progress, &w, [add](int, int) { add("progress"); }, direct);
        QObject::connect(&w, &ScanWorker::scan_finished, &w, [add](int, double, bool) { add("scan_finished"); }, direct);
        QObject::connect(&w, &ScanWorker::scan_error, &w, [add](const QString&) { add("scan_error"); }, direct);
        QObject::connect(&w, &ScanWorker::mode_info, &w, [add](const QString&) { add("mode_info"); }, direct);
    }
    // Hands out a copy made under the lock, so callers can walk or compare the list without
    // holding it.
    std::vector<std::string> names() const {
        std::lock_guard lock(_m);
        return _names;
    }
    // Counts both kinds of ending together, so a run that reported an error and then also finished
    // would show as 2 instead of passing as one normal end.
    int terminal() const {
        int n = 0;
        for (const auto& s : names()) n += (s == "scan_finished" || s == "scan_error");
        return n;
    }

private:
    mutable std::mutex _m;
    std::vector<std::string> _names;
};

// The last two values are the same for each host, so hosts in a test differ just by address and
// MAC.
Discovered host(const char* ip, const char* mac) {
    return Discovered{QString::fromLatin1(ip), QString::fromLatin1(mac), 2.0, 64};
}

// Overrides that keep the worker off the network: fixed host facilities, a
// discovery tier returning `hosts`, an enrichment that answers at once.
ScanWorkerOverrides offline(std::vector<Discovered> hosts) {
    ScanWorkerOverrides ov;
    ov.env.get_local_ip = [] { return std::optional<QString>(QStringLiteral("10.4.7.19")); };
    ov.env.get_local_subnet = [] { return QStringLiteral("10.4.7.0/24"); };
    ov.env.has_npcap = [] { return false; };
    ov.env.local_ip_macs = [] { return IpMacMap{}; };
    // The host list lives in the closure, not in the coroutine frame: the body reads it through
    // the lambda object. The stored override therefore has to outlive the task it returned.
    ov.sendarp_discover = [hosts]() -> Task<std::vector<Discovered>> { co_return hosts; };
    ov.enrich = [](QString ip, std::optional<QString> mac, std::optional<int>,
                   std::optional<double> latency) -> Task<DeviceEntry> {
        // Address, MAC and latency are passed through, while the TTL is ignored and the other
        // details are constant. A test can thus tell an enriched entry from a merely discovered
        // one by the host name and ports.
        DeviceEntry e(QStringLiteral("online"), ip, mac, QStringLiteral("Acme"), QStringLiteral("cam-1"), latency);
        e.ports = {80, 554};
        co_return e;
    };
    return ov;
}

// Returning from the wait means the worker thread has ended, which is why tests may then read
// plain variables that the overrides wrote. On a timeout the assertion leaves just this helper:
// the failure is recorded, but the calling test goes on.
void run_to_end(ScanWorker& w) {
    w.start();
    ASSERT_TRUE(w.wait(10000));
}

}  // namespace

TEST_F(ScanWorkerTest, SignalsComeInOrderAndArriveQueuedByValue) {
    ScanWorker w(QStringLiteral("10.4.7.0/28"), nullptr, std::make_shared<FixedAuth>(true));
    w.set_overrides(offline({host("10.4.7.2", "AA:BB:CC:DD:EE:02"), host("10.4.7.3", "AA:BB:CC:DD:EE:03")}));
    Recorder rec(w);
    // A signal spy records through a direct connection, so its counts are complete once the worker
    // has been waited for, before any event is processed on this thread.
    QSignalSpy finished(&w, &ScanWorker::scan_finished);
    QSignalSpy progress(&w, &ScanWorker::progress);
    QSignalSpy modes(&w, &ScanWorker::mode_info);

    // A receiver on this thread gets queued calls.
    QObject receiver;
    std::vector<std::string> queued;
    // Filled with copies, because the reference passed to a queued slot is valid only during that
    // call.
    std::vector<DeviceEntry> rows;
    QObject::connect(&w, &ScanWorker::discovered, &receiver, [&](const DeviceEntry& e) {
        queued.push_back("discovered");
        rows.push_back(e);
    });
    QObject::connect(&w, &ScanWorker::device_found, &receiver, [&](const DeviceEntry& e) {
        queued.push_back("device_found");
        rows.push_back(e);
    });
    QObject::connect(&w, &ScanWorker::scan_finished, &receiver,
                     [&](int, double, bool) { queued.push_back("scan_finished"); });

    run_to_end(w);
    // For two hosts this makes eight signals: the mode, both discoveries before any enrichment, a
    // device_found and progress pair per host, and the finish.
    const std::vector<std::string> expected{"mode_info",    "discovered", "discovered",   "device_found",
                                            "progress",     "device_found", "progress", "scan_finished"};
    EXPECT_EQ(rec.names(), expected);
    EXPECT_TRUE(queued.empty());  // nothing delivered before this thread's event loop runs
    // Delivers the calls posted to the receiver. The list below is shorter than the recorder's
    // because the receiver is not connected to mode_info or progress.
    QCoreApplication::processEvents();
    EXPECT_EQ(queued, (std::vector<std::string>{"discovered", "discovered", "device_found", "device_found",
                                                "scan_finished"}));
    // Two discovered entries followed by two enriched ones, so indexes 0 and 2 are the same host
    // before and after enrichment.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_FALSE(rows[0].enriched);
    EXPECT_EQ(rows[0].ip, QStringLiteral("10.4.7.2"));
    EXPECT_TRUE(rows[2].enriched);
    EXPECT_EQ(rows[2].hostname, QStringLiteral("cam-1"));
    EXPECT_EQ(rows[2].ports, (std::vector<int>{80, 554}));
    // The key must not change with enrichment, or a receiver that looks rows up by it could not
    // match the second entry to the first.
    EXPECT_EQ(rows[2].row_key(), rows[0].row_key());

    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), 2);
    EXPECT_GE(finished[0][1].toDouble(), 0.0);
    EXPECT_EQ(finished[0][2].toBool(), true);
    ASSERT_EQ(progress.count(), 2);
    // The last progress signal has both numbers at 2, the host count, so progress ends complete.
    EXPECT_EQ(progress[1][0].toInt(), 2);
    EXPECT_EQ(progress[1][1].toInt(), 2);
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes[0][0].toString(), QStringLiteral("sendarp"));
}

TEST_F(ScanWorkerTest, EndsWithOneErrorCarryingTheExactText) {
    struct Case {
        const char* name;
        std::optional<QString> subnet;
        bool authorized;
        bool has_local_ip;
        QString text;
        // Tells where the run stopped. The first three cases fail before the mode is announced,
        // while the oversized range is rejected after mode_info has gone out.
        bool mode_before;
        // Refusals meant for the user leave no log record. The oversized range takes the path for
        // unhandled exceptions and is logged as an error as well.
        bool logged;
    } cases[] = {
        {"gate refused", QStringLiteral("10.4.7.0/28"), false, true, QString::fromUtf8(SCAN_BLOCKED_TEXT), false,
         false},
        {"blank subnet", QStringLiteral("  "), true, true, QStringLiteral("No subnet to scan — select a network adapter."),
         false, false},
        {"no adapter", std::nullopt, true, false,
         QStringLiteral("No active network adapter detected — connect to the site network before scanning."), false,
         false},
        {"wider than /20", QStringLiteral("10.0.0.0/16"), true, true,
         QStringLiteral("Subnet 10.0.0.0/16 is larger than /20 (65536 addresses). Narrow the range to proceed."), true,
         true},
    };
    for (const auto& c : cases) {
        ScanWorker w(c.subnet, nullptr, std::make_shared<FixedAuth>(c.authorized));
        auto ov = offline({host("10.4.7.2", "AA:BB:CC:DD:EE:02")});
        // Replaces the address from offline() with an empty one. Together with the missing subnet
        // in that case, it leaves the worker nothing to derive a range from.
        if (!c.has_local_ip) ov.env.get_local_ip = [] { return std::optional<QString>(); };
        w.set_overrides(ov);
        Recorder rec(w);
        QSignalSpy errors(&w, &ScanWorker::scan_error);
        // Has to come after the worker is constructed: construction itself logs the chosen mode at
        // info level, and that record would break the check for an empty log below.
        LogCapture log;
        run_to_end(w);
        ASSERT_EQ(errors.count(), 1) << c.name;
        EXPECT_EQ(errors[0][0].toString(), c.text) << c.name;
        const auto expected = c.mode_before ? std::vector<std::string>{"mode_info", "scan_error"}
                                            : std::vector<std::string>{"scan_error"};
        EXPECT_EQ(rec.names(), expected) << c.name;
        const auto errors_logged = log.messages(kestrovan::log::Level::Error, "kestrovan.scan.engine");
        if (c.logged) {
            ASSERT_EQ(errors_logged.size(), 1u) << c.name;
            // rfind with position 0 tests for a prefix: it gives 0 when the message starts with
            // this text and npos otherwise.
            EXPECT_EQ(errors_logged[0].rfind("Scan failed with unhandled exception\n", 0), 0u) << errors_logged[0];
            // A /16 leaves 16 host bits, so 2^16 = 65536 addresses, against 4096 for the /20
            // limit. The number shows that the log carries the exception's own text.
            EXPECT_NE(errors_logged[0].find("65536"), std::string::npos);
        } else {
            EXPECT_TRUE(log.records().empty()) << c.name;
        }
    }
}

TEST_F(ScanWorkerTest, UnexpectedErrorIsLoggedOnceAndReported) {
    ScanWorker w(QStringLiteral("10.4.7.0/28"));
    auto ov = offline({});
    ov.sendarp_discover = []() -> Task<std::vector<Discovered>> {
        // The co_return below is never reached, but it makes the lambda a coroutine. The exception
        // therefore travels through the task, as a failing discovery tier's would, and does not
        // leave the plain call.
        throw std::runtime_error("resolver pool is gone");
        co_return std::vector<Discovered>{};
    };
    w.set_overrides(ov);
    Recorder rec(w);
    QSignalSpy errors(&w, &ScanWorker::scan_error);
    LogCapture log;
    run_to_end(w);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral("resolver pool is gone"));
    EXPECT_EQ(rec.terminal(), 1);
    auto logged = log.messages(kestrovan::log::Level::Error, "kestrovan.scan.engine");
    ASSERT_EQ(logged.size(), 1u);
    // The log names the exception type in front of its message, whereas the signal checked above
    // carries the message alone.
    EXPECT_NE(logged[0].find("std::runtime_error: resolver pool is gone"), std::string::npos) << logged[0];
}

TEST_F(ScanWorkerTest, CancelBeforeStartAndTwiceScansAsCancelled) {
    ScanWorker w(QStringLiteral("10.4.7.0/28"), nullptr, std::make_shared<FixedAuth>(true));
    // A plain int is enough: the worker thread writes it, and this thread reads it after the wait
    // in run_to_end.
    int enrich_calls = 0;
    auto ov = offline({host("10.4.7.2", "AA:BB:CC:DD:EE:02")});
    auto inner = ov.enrich;
    // Wraps the offline enrichment to count calls. The inner function is captured by value because
    // ov.enrich itself is being overwritten here.
    ov.enrich = [&enrich_calls, inner](QString ip, std::optional<QString> mac, std::optional<int> ttl,
                                       std::optional<double> latency) -> Task<DeviceEntry> {
        ++enrich_calls;
        co_return co_await inner(ip, mac, ttl, latency);
    };
    w.set_overrides(ov);
    w.cancel();
    w.cancel();
    EXPECT_TRUE(w.is_cancelled());
    Recorder rec(w);
    QSignalSpy finished(&w, &ScanWorker::scan_finished);
    run_to_end(w);
    // The tier is set up to return a host, yet a scan cancelled before its start reports none. It
    // still announces the mode and ends with scan_finished, not scan_error.
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"mode_info", "scan_finished"}));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), 0);
    EXPECT_EQ(enrich_calls, 0);
    EXPECT_TRUE(w.is_cancelled());  // never reset

    // A cancelled worker started again scans as cancelled from the outset.
    run_to_end(w);
    // The spy spans both runs, so the second finish is at index 1.
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(finished[1][0].toInt(), 0);
}

TEST_F(ScanWorkerTest, CancelDuringDiscoveryStillFinishes) {
    ScanWorker w(QStringLiteral("10.4.7.0/28"));
    auto ov = offline({});
    std::atomic<bool> in_discovery{false};
    ov.env.discover_via_sendarp = [&](QString, IsCancelled cancelled, double,
                                      OnHost on_host) -> Task<std::vector<Discovered>> {
        // The first host is reported before the flag is raised, so the cancel below cannot
        // overtake it and its discovered signal is certain.
        on_host(host("10.4.7.2", "AA:BB:CC:DD:EE:02"));
        in_discovery = true;
        while (!cancelled()) co_await sleep_for(1ms);
        // Reported after the cancel, so it must not lead to a signal: the expected list holds a
        // single discovered.
        on_host(host("10.4.7.3", "AA:BB:CC:DD:EE:03"));
        co_return std::vector<Discovered>{host("10.4.7.2", "AA:BB:CC:DD:EE:02"), host("10.4.7.3", "AA:BB:CC:DD:EE:03")};
    };
    // With the tier override cleared, the scan calls the lower-level env.discover_via_sendarp,
    // which receives the cancel check and the per-host callback this test needs.
    ov.sendarp_discover = nullptr;
    w.set_overrides(ov);
    Recorder rec(w);
    QSignalSpy finished(&w, &ScanWorker::scan_finished);
    w.start();
    while (!in_discovery) std::this_thread::sleep_for(1ms);
    w.cancel();
    ASSERT_TRUE(w.wait(10000));
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"mode_info", "discovered", "scan_finished"}));
    ASSERT_EQ(finished.count(), 1);
    // The count is 0 although one host was announced and the tier returned two, since no host got
    // as far as device_found.
    EXPECT_EQ(finished[0][0].toInt(), 0);
}

TEST_F(ScanWorkerTest, TimeoutIsClampedAndReachesTheTier) {
    struct Case {
        int timeout_ms;
        double seconds;
    } cases[] = {{1000, 1.0}, {1500, 1.5}, {250, 0.25}, {1, 0.001}, {0, 0.001}, {-5, 0.001}};
    for (const auto& c : cases) {
        ScanWorker w(QStringLiteral("10.4.7.0/28"), nullptr, nullptr, {}, true, c.timeout_ms);
        EXPECT_DOUBLE_EQ(w.ping_timeout(), c.seconds) << c.timeout_ms;
        auto ov = offline({});
        ov.sendarp_discover = nullptr;
        // No case expects a negative timeout, so a remaining -1 would show that the tier was never
        // called.
        double seen = -1;
        ov.env.discover_via_sendarp = [&seen](QString, IsCancelled, double t, OnHost) -> Task<std::vector<Discovered>> {
            seen = t;
            co_return std::vector<Discovered>{};
        };
        w.set_overrides(ov);
        run_to_end(w);
        EXPECT_DOUBLE_EQ(seen, c.seconds) << c.timeout_ms;
    }
}

TEST_F(ScanWorkerTest, DefaultsAndModeChosenAtConstruction) {
    // Installed before the worker is built, because the mode is chosen and logged in the
    // constructor.
    LogCapture log;
    ScanWorker w;
    EXPECT_EQ(w.mode(), QStringLiteral("sendarp"));
    EXPECT_EQ(log.messages(kestrovan::log::Level::Info, "kestrovan.scan.privileges").size(), 1u);
    EXPECT_FALSE(w.subnet());
    EXPECT_DOUBLE_EQ(w.ping_timeout(), 1.0);
    EXPECT_TRUE(w.quick_ports());
    EXPECT_FALSE(w.authorization());
    EXPECT_FALSE(w.has_label_lookup());
    EXPECT_FALSE(w.is_cancelled());
    EXPECT_FALSE(w.isRunning());

    // The run does not ask for the mode again.
    int asked = 0;
    auto ov = offline({});
    // Would answer with a different mode if asked. The run must announce the mode found at
    // construction, so the counter stays at 0 and mode_info still says sendarp.
    ov.env.scan_mode = [&asked] {
        ++asked;
        return QStringLiteral("tcp");
    };
    w.set_overrides(ov);
    QSignalSpy modes(&w, &ScanWorker::mode_info);
    run_to_end(w);
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes[0][0].toString(), QStringLiteral("sendarp"));
}

TEST_F(ScanWorkerTest, LabelLookupReachesTheScan) {
    ScanWorker w(QStringLiteral("10.4.7.0/28"), nullptr, nullptr,
                 [](const QString& mac) -> std::optional<QString> {
                     // An empty result stands for a device without a saved label.
                     return mac == QStringLiteral("AA:BB:CC:DD:EE:02") ? std::optional<QString>(QStringLiteral("Door"))
                                                                       : std::nullopt;
                 });
    w.set_overrides(offline({host("10.4.7.2", "AA:BB:CC:DD:EE:02")}));
    QSignalSpy found(&w, &ScanWorker::device_found);
    run_to_end(w);
    ASSERT_EQ(found.count(), 1);
    // The spy stores signal arguments as QVariant, so the entry has to be taken out by type. The
    // offline enrichment sets no label, which means that the one checked here was added by the
    // scan from the lookup.
    auto e = found[0][0].value<DeviceEntry>();
    EXPECT_EQ(e.label, QStringLiteral("Door"));
    EXPECT_TRUE(e.label_confirmed);
}

// Destroying a worker whose thread still runs must not abort the process.
TEST_F(ScanWorkerTest, DestroyingARunningWorkerCancelsAndWaits) {
    // Both flags are declared outside the block, so they outlive the worker and can be written by
    // the coroutine's clean-up while the worker is being destroyed.
    std::atomic<bool> in_discovery{false};
    std::atomic<bool> discovery_ended{false};
    // Created inside the block, where the worker exists, but deleted after it, so the signals
    // emitted during the worker's destruction can still be counted.
    QSignalSpy* finished = nullptr;
    {
        auto w = std::make_unique<ScanWorker>(QStringLiteral("10.4.7.0/28"));
        auto ov = offline({});
        ov.sendarp_discover = nullptr;
        ov.env.discover_via_sendarp = [&](QString, IsCancelled cancelled, double,
                                          OnHost) -> Task<std::vector<Discovered>> {
            // Ended by its own check of the cancel or by the scan's stop, which
            // destroys it: either way this runs.
            struct Ended {
                std::atomic<bool>& flag;
                ~Ended() { flag = true; }
            } ended{discovery_ended};
            in_discovery = true;
            while (!cancelled()) co_await sleep_for(1ms);
            co_return std::vector<Discovered>{};
        };
        w->set_overrides(ov);
        finished = new QSignalSpy(w.get(), &ScanWorker::scan_finished);
        w->start();
        while (!in_discovery) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(w->isRunning());
    }  // destructor: cancel + wait
    EXPECT_TRUE(discovery_ended);
    // Destruction goes through the normal cancelled ending: scan_finished is emitted once before
    // the object is gone.
    EXPECT_EQ(finished->count(), 1);
    delete finished;
}
