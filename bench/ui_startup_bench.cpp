// Start to first paint: the program's own start-up steps (fonts, icon, profile
// stores in a fresh folder, catalogues, theme, scan service, main window) up
// to the window's first paint event, offscreen, in a fresh process each time.
// Each run also reports its steps (wall time, and the main thread's CPU time,
// which a busy machine's waits for a core do not inflate); the medians of each
// step are printed with the totals.
// Budget: 300 ms. Run: build/ui_startup_bench [runs]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "kestrovan/ui/shell/startup.h"

using namespace kestrovan;

namespace {

// Runs the program's start-up in child processes and reports the median time to first paint. For
// each run the parent starts itself again with `--once` and reads the child's report from its
// standard output. In the child, `once` wraps the start-up functions so that one StepClock times
// them, and FirstPaint, watching the main window, prints the step line and then the paint time.
// The parent splits that report into lists per step. BUDGET_MS decides only the word printed at
// the end, not the exit code.
constexpr double BUDGET_MS = 300.0;

// Parent and child read the same system-wide clock, so a time printed by the child can be
// subtracted from one taken by the parent.
double monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Counts the calling thread only, so both readings of a difference must come from the same thread.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The steps in the order they run; "other" is what lies between them.
const char* const STEPS[] = {"application", "fonts",  "icon",   "stores", "catalogues", "theme", "telemetry",
                             "scan_service", "window", "show",   "first_paint", "other"};

// Wall and CPU time per step of one run, printed as one line for the parent.
class StepClock {
public:
    StepClock() : _wall0(monotonic_ms()), _cpu0(thread_cpu_ms()) {}

    // The timing is booked in Done's destructor, which runs once fn's result has been built. That
    // lets one body serve functions that return nothing as well as those that return a value, and
    // books the time even if fn throws.
    template <typename F>
    auto time(const char* step, F&& fn) {
        const double wall = monotonic_ms();
        const double cpu = thread_cpu_ms();
        struct Done {
            StepClock* self;
            const char* step;
            double wall, cpu;
            ~Done() { self->add(step, monotonic_ms() - wall, thread_cpu_ms() - cpu); }
        } done{this, step, wall, cpu};
        return fn();
    }
    // Adds instead of setting, so a step called twice, for 3 ms and then 4 ms, counts as 7 ms.
    void add(const char* step, double wall, double cpu) {
        _wall[step] += wall;
        _cpu[step] += cpu;
    }
    // Needs an earlier start_mark(): the marks begin at 0, and without it the step would be
    // charged with the clock's whole reading.
    void mark(const char* step) {  // from the previous mark (or `since`) to now
        const double wall = monotonic_ms(), cpu = thread_cpu_ms();
        add(step, wall - _mark_wall, cpu - _mark_cpu);
        _mark_wall = wall;
        _mark_cpu = cpu;
    }
    void start_mark() {
        _mark_wall = monotonic_ms();
        _mark_cpu = thread_cpu_ms();
    }
    void print() {
        double wall_sum = 0, cpu_sum = 0;
        for (const auto& [k, v] : _wall) wall_sum += v;
        for (const auto& [k, v] : _cpu) cpu_sum += v;
        // What the steps leave over: with 250 ms since construction and steps summing to 240 ms,
        // "other" gets 10 ms. A step timed inside another would count twice and shrink it.
        add("other", monotonic_ms() - _wall0 - wall_sum, thread_cpu_ms() - _cpu0 - cpu_sum);
        std::printf("steps");
        // operator[] gives a step that never ran a 0, so each report carries the full set of keys.
        for (const char* step : STEPS) std::printf(" %s=%.2f/%.2f", step, _wall[step], _cpu[step]);
        std::printf(" main_at=%.3f\n", _wall0);
    }

private:
    double _wall0, _cpu0, _mark_wall = 0, _mark_cpu = 0;
    std::map<std::string, double> _wall, _cpu;
};

// Ends the event loop at the window's first paint.
class FirstPaint final : public QObject {
public:
    // Keeps references only, so the timer and the clock must outlive the filter; `once` declares
    // them first.
    FirstPaint(const QElapsedTimer& since, StepClock& clock) : _since(since), _clock(clock) {}
    qint64 ms = -1;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter sees the event before the window handles it, so the time is that of the paint's
        // arrival. Later paints find ms set and pass through.
        if (event->type() == QEvent::Paint && ms < 0) {
            ms = _since.elapsed();
            _clock.mark("first_paint");
            _clock.print();
            std::printf("paint_ms=%lld\n", static_cast<long long>(ms));
            // Standard output is a pipe here and would be buffered; without the flush the parent
            // would see the paint late and measure too long a start.
            std::fflush(stdout);
            // Queued, so that the window closes after this paint event has been dealt with, not in
            // the middle of it.
            QMetaObject::invokeMethod(qApp, [watched] { static_cast<QWidget*>(watched)->close(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    const QElapsedTimer& _since;
    StepClock& _clock;
};

int once(char* argv0) {
    QElapsedTimer since;
    since.start();
    StepClock clock;
    FirstPaint probe(since, clock);
    ui::StartupDeps d = ui::default_startup_deps();
    // fn is a copy of the original function, so assigning the wrapper back to the same member does
    // not make it call itself. The arguments reach fn as lvalues; make_window has to move its
    // argument and is therefore wrapped by hand below.
    const auto wrap = [&clock](const char* step, auto fn) {
        return [&clock, step, fn](auto&&... args) { return clock.time(step, [&] { return fn(args...); }); };
    };
    d.make_application = wrap("application", d.make_application);
    d.load_font = wrap("fonts", d.load_font);
    d.load_app_icon = wrap("icon", d.load_app_icon);
    d.open_profile_stores = wrap("stores", d.open_profile_stores);
    d.install_language = wrap("catalogues", d.install_language);
    d.apply_theme = wrap("theme", d.apply_theme);
    d.make_telemetry = wrap("telemetry", d.make_telemetry);
    d.make_scan_service = wrap("scan_service", d.make_scan_service);
    const auto make_window = d.make_window;
    d.make_window = [&](ui::MainWindow::Collaborators c) {
        ui::MainWindow* w = clock.time("window", [&] { return make_window(std::move(c)); });
        // The filter goes on before the window is handed back to be shown, so the first paint
        // cannot slip past. The marks start here too, which makes "show" run from this point to
        // the entry into exec, and "first_paint" from there to the paint.
        w->installEventFilter(&probe);
        clock.start_mark();
        return w;
    };
    const auto exec = d.exec;
    d.exec = [&](QApplication* app) {
        clock.mark("show");  // the show and the second icon set
        return exec(app);
    };
    const int rc = ui::run({QString::fromLocal8Bit(argv0)}, d);
    std::fflush(stdout);
    // quick_exit skips destructors and does not flush stdio, hence the flush before it.
    std::quick_exit(rc);
}

// Sorts its own copy. An even count gives the upper of the two middle values: of 4 values, the
// third smallest. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QCoreApplication below, as the child makes its own application object
    // and a process may hold only one.
    if (argc > 1 && std::string(argv[1]) == "--once") return once(argv[0]);
    // Text that is not a number reads as 0 and is raised to 1 run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    int qt_argc = 1;
    QCoreApplication app(qt_argc, argv);
    std::vector<double> in_process, from_spawn;
    std::map<std::string, std::vector<double>> step_wall, step_cpu;
    for (int i = 0; i < runs; ++i) {
        // Declared before the child, so the folder is removed only after the QProcess is gone.
        QTemporaryDir data;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LOCALAPPDATA", data.path());
        env.insert("XDG_RUNTIME_DIR", data.path());
        child.setProcessEnvironment(env);
        // The interface never runs in the machine's own network namespace.
        const QString self = QCoreApplication::applicationFilePath();
        QElapsedTimer spawn;
        // Taken just before the start, so "before_main" also holds the time unshare itself needs
        // and the loading of the program.
        const double spawn_at = monotonic_ms();
        spawn.start();
        child.start("unshare", {"-n", "--", self, "--once"});
        double seen_ms = -1;
        QString out;
        // No event loop runs here; waitForReadyRead is what moves the child's state and output
        // along. The second condition collects output still unread when the child has ended.
        while (child.state() != QProcess::NotRunning || child.bytesAvailable()) {
            child.waitForReadyRead(100);
            out += QString::fromUtf8(child.readAll());
            const qsizetype at = out.indexOf("paint_ms=");
            if (at >= 0 && seen_ms < 0) {
                from_spawn.push_back(static_cast<double>(spawn.elapsed()));
                seen_ms = out.mid(at + 9).section('\n', 0, 0).toDouble();
                in_process.push_back(seen_ms);
            }
        }
        child.waitForFinished(10000);
        // A single run without a paint ends the whole benchmark, with the child's error output
        // shown.
        if (seen_ms < 0) {
            std::fprintf(stderr, "run %d: no paint (exit %d): %s\n", i, child.exitCode(),
                         child.readAllStandardError().constData());
            return 1;
        }
        const qsizetype at = out.indexOf("steps ");
        // A field such as "fonts=12.30/11.90" gives 12.30 to the wall list and 11.90 to the CPU
        // list.
        for (const QString& field : out.mid(at + 6).section('\n', 0, 0).split(' ', Qt::SkipEmptyParts)) {
            const QString key = field.section('=', 0, 0);
            const QString value = field.section('=', 1);
            if (key == "main_at") {
                // main_at is a clock reading, not a duration: 5042.5 with a spawn_at of 5000.0
                // gives 42.5 ms before main.
                step_wall["before_main"].push_back(value.toDouble() - spawn_at);
                continue;
            }
            step_wall[key.toStdString()].push_back(value.section('/', 0, 0).toDouble());
            step_cpu[key.toStdString()].push_back(value.section('/', 1).toDouble());
        }
    }
    std::printf("%-14s %10s %10s   (medians over %d runs)\n", "step", "wall ms", "cpu ms", runs);
    std::printf("%-14s %10.1f %10s\n", "before_main", median(step_wall["before_main"]), "-");
    // Each median is taken on its own, so the column need not add up to the total below.
    for (const char* step : STEPS)
        std::printf("%-14s %10.1f %10.1f\n", step, median(step_wall[step]), median(step_cpu[step]));
    const double main_to_paint = median(in_process);
    const double spawn_to_paint = median(from_spawn);
    std::printf("start to first paint, median of %d runs: %.0f ms from main, %.0f ms from process start "
                "(budget %.0f ms): %s\n",
                runs, main_to_paint, spawn_to_paint, BUDGET_MS, spawn_to_paint <= BUDGET_MS ? "within" : "OVER");
    return 0;
}
