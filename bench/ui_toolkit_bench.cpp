// The field toolkit off the GUI thread: how late a 10 ms timer fires on the GUI
// thread while a reachability check, a network gathering and a ping watch run
// (target: at most 20 ms), and how long a ping watch's Stop takes against a
// ping that never ends (target: p99 at most 100 ms). The probes are stand-ins
// that block like the real ones; nothing is sent on the network.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "kestrovan/scan/probe.h"
#include "kestrovan/ui/toolkit/network_info_card.h"
#include "kestrovan/ui/toolkit/ping_watch_card.h"
#include "kestrovan/ui/toolkit/reachability_card.h"

using namespace kestrovan::ui;

namespace {

// Real child processes for every ping (a stand-in program), sleeps for the rest.
class BlockingProbes final : public ToolkitProbes {
public:
    BlockingProbes() : ToolkitProbes({QStringLiteral("192.0.2.53"), QStringLiteral("name.test")}) {}
    std::optional<QString> default_gateway() const override { return QStringLiteral("192.0.2.1"); }
    QStringList dns_servers() const override { return {QStringLiteral("192.0.2.53")}; }
    bool dns_server_responds(const QString&, double) const override {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    }
    std::optional<kestrovan::scan::NetworkInfo> network_info() const override {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return kestrovan::scan::NetworkInfo{"eth0", "192.0.2.20", "192.0.2.0/24", "255.255.255.0",
                                            "02:00:00:00:00:01", "192.0.2.1", "192.0.2.53", "DHCP"};
    }
};

QString write_program(const QTemporaryDir& dir, const char* name, const std::string& body) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    std::ofstream(path.toStdString()) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.toLocal8Bit().constData(), 0755);
    return path;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// How late each tick of a 10 ms timer on the GUI thread fires over `ms`.
std::vector<double> timer_lateness(int ms) {
    std::vector<double> lateness;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.push_back(std::max(0.0, (now - last) / 1e6 - 10.0));
        last = now;
    });
    timer.start(10);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return lateness;
}

void report_lateness(benchmark::State& state, const std::vector<double>& lateness) {
    state.counters["timer_late_max_ms"] = percentile(lateness, 1.0);
    state.counters["timer_late_p99_ms"] = percentile(lateness, 0.99);
    state.counters["target_max_ms"] = 20;
}

// The control: the same timer with nothing else running (the machine's own jitter).
void BM_TimerLatenessIdle(benchmark::State& state) {
    std::vector<double> lateness;
    for (auto _ : state) lateness = timer_lateness(3000);
    report_lateness(state, lateness);
}
BENCHMARK(BM_TimerLatenessIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TimerLatenessUnderToolkitLoad(benchmark::State& state) {
    QTemporaryDir dir;
    const QString previous = kestrovan::scan::detail::set_ping_program(
        write_program(dir, "ping", "sleep 0.3; echo '64 bytes from 192.0.2.1: icmp_seq=1 ttl=64 time=3.1 ms'"));
    const auto previous_probes = set_toolkit_probes(std::make_shared<BlockingProbes>());
    std::vector<double> lateness;
    for (auto _ : state) {
        ReachabilityCard reach;
        NetworkInfoCard net;
        PingWatchCard watch;
        watch.show();
        reach.run_button()->click();
        net.gather();
        watch.input()->setText(QStringLiteral("192.0.2.7"));
        watch.start_button()->click();
        lateness = timer_lateness(3000);
        watch._stop();
    }
    report_lateness(state, lateness);
    set_toolkit_probes(previous_probes);
    kestrovan::scan::detail::set_ping_program(previous);
}
BENCHMARK(BM_TimerLatenessUnderToolkitLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StopLatencyAgainstAHangingPing(benchmark::State& state) {
    QTemporaryDir dir;
    const QString pid_file = dir.filePath("pid");
    const QString previous = kestrovan::scan::detail::set_ping_program(
        write_program(dir, "ping", "echo $$ > '" + pid_file.toStdString() + "'; exec sleep 30"));
    const auto previous_probes = set_toolkit_probes(nullptr);  // the real ping, stand-in program
    std::vector<double> stops;
    for (auto _ : state) {
        PingWatchCard watch;
        for (int i = 0; i < 100; ++i) {
            QFile::remove(pid_file);
            watch.input()->setText(QStringLiteral("192.0.2.7"));
            watch._start();
            while (!QFile::exists(pid_file)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QElapsedTimer t;
            t.start();
            watch._stop();
            stops.push_back(t.nsecsElapsed() / 1e6);
            QCoreApplication::processEvents();
        }
    }
    state.counters["stop_p50_ms"] = percentile(stops, 0.5);
    state.counters["stop_p99_ms"] = percentile(stops, 0.99);
    state.counters["stop_max_ms"] = percentile(stops, 1.0);
    state.counters["target_p99_ms"] = 100;
    set_toolkit_probes(previous_probes);
    kestrovan::scan::detail::set_ping_program(previous);
}
BENCHMARK(BM_StopLatencyAgainstAHangingPing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
