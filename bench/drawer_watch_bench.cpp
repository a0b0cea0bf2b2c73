// How long the device drawer's close blocks the GUI thread while its live watch
// pings a lab host that drops ICMP: 30 closes at random points of the ping
// cycle (in flight, or in the pause before the next ping). The close cancels
// the worker and joins its thread; the ping in flight ends its child on the
// cancel, so the target is a maximum of 150 ms (2.5 s if it could not).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPropertyAnimation>
#include <QTimer>

#include "kestrovan/ui/drawer/device_drawer.h"
#include "support/lab.h"

using kestrovan::test::Lab;
using kestrovan::test::LabSpec;

namespace {

constexpr int CLOSES = 30;
constexpr double TARGET_MAX_MS = 150.0;

std::unique_ptr<Lab> g_lab;
bool g_over_target = false;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_CloseDuringSilentPing(benchmark::State& state) {
    const QString ip = QString::fromStdString(g_lab->ip("silent"));
    QWidget host;
    host.resize(1366, 800);
    host.show();
    kestrovan::ui::DeviceDrawer drawer(&host);
    const std::vector<kestrovan::DeviceRef> devices{std::make_shared<kestrovan::DeviceEntry>(
        QStringLiteral("online"), ip, QStringLiteral("02:00:00:00:00:99"), QString(), QString(), std::nullopt)};
    std::mt19937 rng(20261219);
    std::uniform_int_distribution<int> delay_ms(0, 1100);  // one cycle is 1.0 s

    std::vector<double> stalls;
    for (auto _ : state) {
        stalls.clear();
        for (int i = 0; i < CLOSES; ++i) {
            drawer.open_for(devices, 0);
            spin(delay_ms(rng));
            QElapsedTimer timer;
            timer.start();
            drawer.close_drawer();
            stalls.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            drawer.slide()->setCurrentTime(drawer.slide()->totalDuration());
        }
    }
    const double median = percentile(stalls, 0.5);
    const double max = percentile(stalls, 1.0);
    state.counters["closes"] = static_cast<double>(stalls.size());
    state.counters["stall_median_ms"] = median;
    state.counters["stall_max_ms"] = max;
    state.counters["target_max_ms"] = TARGET_MAX_MS;
    std::printf("drawer_watch_bench: %d closes, GUI stall median %.1f ms, max %.1f ms (target max %.0f ms)\n",
                CLOSES, median, max, TARGET_MAX_MS);
    if (max > TARGET_MAX_MS) g_over_target = true;
}
BENCHMARK(BM_CloseDuringSilentPing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!kestrovan::test::prepare_lab_benchmark("drawer_watch_bench")) return 0;
    LabSpec spec;
    spec.hosts.push_back({.name = "silent", .drop_icmp = true});
    g_lab = Lab::create(spec);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    int status = 0;
    {
        QApplication app(qt_argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        status = g_over_target ? 1 : 0;
    }
    g_lab.reset();
    return status;
}
