// The reachability check's task and bus on fake probes: the probe rules of
// each step, and a bus destroyed while its check runs.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include "fake_probes.h"
#include "kestrovan/ui/toolkit/reachability_bus.h"

using namespace kestrovan::ui;
using kestrovan::ui::test::FakeProbes;
using kestrovan::ui::test::ProbesGuard;

namespace {

// The loop tests the count first because a finish may already be recorded while the event loop was
// spinning for another spy; calling wait() then would time out for a signal that has come and
// gone. The 10 s limit applies to each wait, not to the whole call.
bool wait_finished(QSignalSpy& spy, int count = 1) {
    while (spy.count() < count)
        if (!spy.wait(10000)) return false;
    return true;
}

TEST(ReachabilityBus, ProbeRulesOfEachStep) {
    // One scenario: script alters the fake's defaults, calls is the complete probe log in order,
    // and states lists the outcomes for gw, inet and dns in that order. A failed step does not end
    // the check: with the Internet unreachable the states are ok, fail, ok, the DNS probes are
    // still logged, and all_ok is false.
    struct Case {
        const char* name;
        std::function<void(FakeProbes&)> script;
        QStringList calls;
        QStringList states;
        bool all_ok;
    };
    const std::vector<Case> cases = {
        {"no gateway: no ping, the later steps still run", [](FakeProbes& p) { p.gateway.reset(); },
         {"gateway", "ping 192.0.2.53", "dns_servers", "dns_server 10.0.0.53"}, {"fail", "ok", "ok"}, false},
        {"empty gateway", [](FakeProbes& p) { p.gateway = ""; },
         {"gateway", "ping 192.0.2.53", "dns_servers", "dns_server 10.0.0.53"}, {"fail", "ok", "ok"}, false},
        {"gateway text that is no strict IPv4 address", [](FakeProbes& p) { p.gateway = "-f 10.0.0.1"; },
         {"gateway", "ping 192.0.2.53", "dns_servers", "dns_server 10.0.0.53"}, {"fail", "ok", "ok"}, false},
        {"gateway with a leading zero", [](FakeProbes& p) { p.gateway = "10.0.0.01"; },
         {"gateway", "ping 192.0.2.53", "dns_servers", "dns_server 10.0.0.53"}, {"fail", "ok", "ok"}, false},
        {"unreachable gateway", [](FakeProbes& p) { p.ping_results.insert("10.0.0.1", {}); },
         {"gateway", "ping 10.0.0.1", "ping 192.0.2.53", "dns_servers", "dns_server 10.0.0.53"},
         {"fail", "ok", "ok"}, false},
        {"unreachable Internet", [](FakeProbes& p) { p.ping_results.insert("192.0.2.53", {}); },
         {"gateway", "ping 10.0.0.1", "ping 192.0.2.53", "dns_servers", "dns_server 10.0.0.53"},
         {"ok", "fail", "ok"}, false},
        {"two DNS servers: the first only", [](FakeProbes& p) { p.servers = {"10.0.0.54", "10.0.0.55"}; },
         {"gateway", "ping 10.0.0.1", "ping 192.0.2.53", "dns_servers", "dns_server 10.0.0.54"},
         {"ok", "ok", "ok"}, true},
        {"silent DNS server", [](FakeProbes& p) { p.server_answers = false; },
         {"gateway", "ping 10.0.0.1", "ping 192.0.2.53", "dns_servers", "dns_server 10.0.0.53"},
         {"ok", "ok", "fail"}, false},
        {"no DNS server: the name look-up decides", [](FakeProbes& p) { p.servers.clear(); },
         {"gateway", "ping 10.0.0.1", "ping 192.0.2.53", "dns_servers", "dns_ok name.test"}, {"ok", "ok", "ok"},
         true},
        {"no DNS server and no resolution",
         [](FakeProbes& p) {
             // Both changes are needed: with the server list empty but names still resolving, the
             // step passes, as the case above shows.
             p.servers.clear();
             p.name_resolves = false;
         },
         {"gateway", "ping 10.0.0.1", "ping 192.0.2.53", "dns_servers", "dns_ok name.test"},
         {"ok", "ok", "fail"}, false},
    };
    // The checks run side by side, each task on the probes current at its start.
    std::vector<std::shared_ptr<FakeProbes>> probes;
    std::vector<std::unique_ptr<ReachabilityBus>> buses;
    // Declared after the buses, so the spies are destroyed before the buses they observe.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const auto previous = set_toolkit_probes(nullptr);
    for (const auto& c : cases) {
        probes.push_back(std::make_shared<FakeProbes>());
        // The script runs before the probes are installed and the check starts, since a worker may
        // read them as soon as run() is called.
        c.script(*probes.back());
        set_toolkit_probes(probes.back());
        buses.push_back(std::make_unique<ReachabilityBus>());
        spies.push_back(std::make_unique<QSignalSpy>(buses.back().get(), &ReachabilityBus::finished));
        buses.back()->run();
    }
    // Restored before the first assertion that can leave the test early, so a failure below cannot
    // leak a fake into other tests.
    set_toolkit_probes(previous);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        ASSERT_TRUE(wait_finished(*spies[i])) << c.name;
        EXPECT_EQ(probes[i]->calls(), c.calls) << c.name;
        EXPECT_EQ(buses[i]->states().value("gw"), c.states[0]) << c.name;
        EXPECT_EQ(buses[i]->states().value("inet"), c.states[1]) << c.name;
        EXPECT_EQ(buses[i]->states().value("dns"), c.states[2]) << c.name;
        EXPECT_EQ(spies[i]->at(0).at(0).toBool(), c.all_ok) << c.name;
        EXPECT_EQ(buses[i]->verdict_visible(), c.all_ok) << c.name;
    }
}

// Measured where the task emits: every step is in progress for at least 0.45 s,
// a slow probe is not held longer, and the steps follow each other in order.
TEST(ReachabilityTask, PacesEachStep) {
    auto probes = std::make_shared<FakeProbes>();
    probes->ping_results.insert("192.0.2.53", {true, 1.0});
    probes->ping_delay = std::chrono::milliseconds(0);
    auto* task = new detail::ReachabilityTask(probes);
    std::mutex m;
    std::vector<std::pair<QString, std::chrono::steady_clock::time_point>> events;
    // Runs on the pool thread that emits, hence the mutex around the shared list.
    const auto note = [&](const QString& what) {
        std::lock_guard lock(m);
        events.emplace_back(what, std::chrono::steady_clock::now());
    };
    // Direct connections stamp the time at the emission itself. Queued ones would wait for the
    // event loop, which does not run during waitForDone, and would lose the spacing being
    // measured.
    QObject::connect(task->signals, &detail::ReachSignals::started, task->signals,
                     [&](const QString& key) { note("start " + key); }, Qt::DirectConnection);
    QObject::connect(task->signals, &detail::ReachSignals::resolved, task->signals,
                     [&](const QString& key, bool) { note("end " + key); }, Qt::DirectConnection);
    QObject::connect(task->signals, &detail::ReachSignals::done, task->signals, [&](bool) { note("done"); },
                     Qt::DirectConnection);
    // Started only after all connections are made, as the first signal may come at once.
    QThreadPool::globalInstance()->start(task);
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    // No event loop is running here, so deferred deletions have to be flushed explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::lock_guard lock(m);
    ASSERT_EQ(events.size(), 7u);
    const char* order[] = {"start gw", "end gw", "start inet", "end inet", "start dns", "end dns", "done"};
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].first, order[i]);
    // Visits the start/end pairs 0-1, 2-3 and 4-5; the closing "done" at index 6 has no partner.
    for (size_t i = 0; i + 1 < 6; i += 2)
        EXPECT_GE(events[i + 1].second - events[i].second, std::chrono::milliseconds(450)) << order[i];
}

// Results of a check whose bus is gone reach nothing (run under ASan).
TEST(ReachabilityBus, DestroyedMidCheck) {
    auto probes = std::make_shared<FakeProbes>();
    ProbesGuard guard(probes);
    // Parks the worker in the second step, so the bus is destroyed with one step delivered and the
    // rest still to be emitted.
    probes->hold("ping 192.0.2.53");
    auto bus = std::make_unique<ReachabilityBus>();
    bus->run();
    ASSERT_TRUE(probes->wait_for_call("ping 192.0.2.53"));
    QCoreApplication::processEvents();  // the gateway step's signals arrive
    bus.reset();
    probes->release();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    // Delivers whatever is still queued, which is when a stale receiver would be touched; deferred
    // deletions need the separate call below.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The trailing space keeps the "dns_servers" call out of the count.
    EXPECT_EQ(probes->count("dns_server "), 1);  // the check ran to its end
}

}  // namespace
