// Start to first paint: the program's own start-up steps (fonts, icon, profile
// stores in a fresh folder, catalogues, theme, scan service, main window) up
// to the window's first paint event, offscreen, in a fresh process each time.
// Budget: 300 ms. Run: build/ui_startup_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "kestrovan/ui/startup.h"

using namespace kestrovan;

namespace {

constexpr double BUDGET_MS = 300.0;

// Ends the event loop at the window's first paint.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& since) : _since(since) {}
    qint64 ms = -1;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && ms < 0) {
            ms = _since.elapsed();
            std::printf("paint_ms=%lld\n", static_cast<long long>(ms));
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, [watched] { static_cast<QWidget*>(watched)->close(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    const QElapsedTimer& _since;
};

int once(char* argv0) {
    QElapsedTimer since;
    since.start();
    FirstPaint probe(since);
    ui::StartupDeps d = ui::default_startup_deps();
    const auto make_window = d.make_window;
    d.make_window = [&](ui::MainWindow::Collaborators c) {
        ui::MainWindow* w = make_window(std::move(c));
        w->installEventFilter(&probe);
        return w;
    };
    const int rc = ui::run({QString::fromLocal8Bit(argv0)}, d);
    std::fflush(stdout);
    std::quick_exit(rc);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--once") return once(argv[0]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    int qt_argc = 1;
    QCoreApplication app(qt_argc, argv);
    std::vector<double> in_process, from_spawn;
    for (int i = 0; i < runs; ++i) {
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
        spawn.start();
        child.start("unshare", {"-n", "--", self, "--once"});
        double seen_ms = -1;
        while (child.state() != QProcess::NotRunning || child.bytesAvailable()) {
            child.waitForReadyRead(100);
            const QString out = QString::fromUtf8(child.readAll());
            const qsizetype at = out.indexOf("paint_ms=");
            if (at >= 0 && seen_ms < 0) {
                from_spawn.push_back(static_cast<double>(spawn.elapsed()));
                seen_ms = out.mid(at + 9).section('\n', 0, 0).toDouble();
                in_process.push_back(seen_ms);
            }
        }
        child.waitForFinished(10000);
        if (seen_ms < 0) {
            std::fprintf(stderr, "run %d: no paint (exit %d): %s\n", i, child.exitCode(),
                         child.readAllStandardError().constData());
            return 1;
        }
    }
    const double main_to_paint = median(in_process);
    const double spawn_to_paint = median(from_spawn);
    std::printf("start to first paint, median of %d runs: %.0f ms from main, %.0f ms from process start "
                "(budget %.0f ms): %s\n",
                runs, main_to_paint, spawn_to_paint, BUDGET_MS, spawn_to_paint <= BUDGET_MS ? "within" : "OVER");
    return 0;
}
