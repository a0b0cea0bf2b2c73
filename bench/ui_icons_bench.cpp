// Icon painting costs: nothing is cached, so every call parses and paints its
// SVG afresh. The sidebar re-tints its 30 glyphs (16 px) on every state change;
// the bound for that rebuild is a third of a 60 Hz frame, 5.5 ms.
#include <QGuiApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include "kestrovan/ui/shared/icons.h"

namespace {

using namespace kestrovan::ui;

const QString TINT = QStringLiteral("#B9BEC8");

void BM_Pixmap(benchmark::State& state) {
    const int size = int(state.range(0));
    for (auto _ : state) {
        QPixmap pm = icons::pixmap(QStringLiteral("settings"), TINT, size);
        benchmark::DoNotOptimize(pm);
    }
}
BENCHMARK(BM_Pixmap)->ArgName("size")->Arg(18)->Arg(36)->Unit(benchmark::kMicrosecond);

// 30 glyphs at 16 px, cycling through the whole set as a sidebar would.
void BM_SidebarRebuild(benchmark::State& state) {
    const QStringList names = icons::names();
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i) {
            QPixmap pm = icons::pixmap(names.at(i % names.size()), TINT, 16);
            benchmark::DoNotOptimize(pm);
        }
    }
    state.counters["bound_ms"] = 5.5;
}
BENCHMARK(BM_SidebarRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Pixmaps need a GUI application; the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
