// Pieces the GUI benchmarks share: the GUI thread's CPU clock, the run of
// the events a step left, an application that times every event it
// delivers, and the main of a
// Google-benchmark binary whose widgets are styled as in the program.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>

#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::bench {

// This thread's CPU time: on a loaded machine wall time also counts the waits
// for a core.
inline double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Runs the events a step left: the views' delayed layouts, then the repaints
// they asked for.
inline void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Times every outermost event delivery on the GUI thread.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (_depth++ > 0 || QThread::currentThread() != thread()) {
            const bool r = QApplication::notify(receiver, event);
            --_depth;
            return r;
        }
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_ms();
        const bool r = QApplication::notify(receiver, event);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double cpu = thread_cpu_ms() - cpu_start;
        --_depth;
        busy_ms += ms;
        busy_cpu_ms += cpu;
        if (ms > longest_ms) {
            longest_ms = ms;
            longest_type = event->type();
        }
        longest_cpu_ms = std::max(longest_cpu_ms, cpu);
        over_budget += ms > 16.0;
        ++events;
        return r;
    }

    void reset() {
        busy_ms = longest_ms = busy_cpu_ms = longest_cpu_ms = 0;
        events = over_budget = 0;
        longest_type = QEvent::None;
    }

    // Wall time, and the GUI thread's own CPU time, which a loaded machine's
    // preemption does not inflate.
    double busy_ms = 0, longest_ms = 0, busy_cpu_ms = 0, longest_cpu_ms = 0;
    QEvent::Type longest_type = QEvent::None;
    long events = 0, over_budget = 0;  // deliveries, and those over 16 ms

private:
    int _depth = 0;
};

// Runs the registered benchmarks in an offscreen application with the light
// theme applied, as the program styles its widgets.
inline int run_styled_benchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::ThemeManager::instance().apply(QStringLiteral("light"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace kestrovan::bench
