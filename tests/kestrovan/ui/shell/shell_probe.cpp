// Runs one scenario of the application shell in a process of its own, for
// what needs its own application object: screens from a layout file, the
// application's event guard, and a scan worker that never ends (bare, and
// under the real scan page). Prints
// "key=value" lines; exits 0 unless the scenario itself failed.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <QElapsedTimer>
#include <QPointer>
#include <QEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include "kestrovan/live_workers.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/scan/engine.h"
#include "kestrovan/scan/loop.h"
#include "kestrovan/scan_service.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/ui/shell/application.h"
#include "kestrovan/ui/shell/main_window.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/scan/worker_hook.h"
#include "kestrovan/ui/shell/startup.h"

using namespace kestrovan;

namespace {

void print(const char* key, const QString& value) {
    std::printf("%s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

QString rect_text(const QRect& r) { return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

class Thrower final : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("handler failed");
        if (e->type() == QEvent::User + 1) throw std::logic_error("handler failed otherwise");
        if (e->type() > QEvent::User + 1) throw std::runtime_error("handler failed elsewhere");
        return QObject::event(e);
    }
};

// A scan worker that ignores every cancel.
class StuckWorker final : public QThread {
protected:
    void run() override {
        for (;;) QThread::msleep(50);
    }
};

ui::Pages pages_with_stop(std::function<bool(int)> stop) {
    ui::Pages pages;
    for (QWidget** page : {&pages.scan, &pages.sites, &pages.toolkit, &pages.settings}) *page = new QWidget;
    pages.stop_and_wait_for_close = std::move(stop);
    return pages;
}

int geometry(const QStringList& args, int& argc, char** argv) {
    ui::Application app(argc, argv);
    auto settings = std::make_shared<storage::SettingsStore>(args.value(2));
    auto* window = new ui::MainWindow({.settings_store = settings,
                                       .pages = [](const ui::PageCollaborators&) {
                                           return pages_with_stop([](int) { return true; });
                                       }});
    if (args.value(1) == "save") {
        const QStringList r = args.value(3).split(',');
        window->resize(r.value(2).toInt(), r.value(3).toInt());
        window->move(r.value(0).toInt(), r.value(1).toInt());
    }
    window->show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    print("frame", rect_text(window->frameGeometry()));
    print("size", QStringLiteral("%1,%2").arg(window->width()).arg(window->height()));
    print("avail", rect_text(window->screen()->availableGeometry()));
    print("minimum", QStringLiteral("%1,%2").arg(window->minimumWidth()).arg(window->minimumHeight()));
    window->close();
    return 0;
}

int stuck_worker(int& argc, char** argv) {
    auto* worker = new StuckWorker;  // never deleted: it never ends
    worker->start();
    ui::StartupDeps d = ui::default_startup_deps();
    d.make_application = [&](const QString&) { return static_cast<QApplication*>(new ui::Application(argc, argv)); };
    d.live_worker_wait_ms = 300;
    qint64 close_ms = -1;
    QStringList waits;  // the time-out of each wait for the worker
    d.make_window = [&](ui::MainWindow::Collaborators c) {
        c.pages = [worker, &waits](const ui::PageCollaborators&) {
            return pages_with_stop([worker, &waits](int timeout_ms) {
                waits << QString::number(timeout_ms);
                // As the scan page does after a timed-out close wait.
                const bool ended = worker->wait(timeout_ms);
                if (!ended) register_live_worker(worker);
                return ended;
            });
        };
        auto* window = new ui::MainWindow(std::move(c));
        QTimer::singleShot(50, window, [window, &close_ms] {
            QElapsedTimer t;
            t.start();
            window->close();
            close_ms = t.elapsed();
        });
        return window;
    };
    QElapsedTimer total;
    total.start();
    const int rc = ui::run({QString::fromLocal8Bit(argv[0])}, d);
    print("close_ms", QString::number(close_ms));
    print("waits", waits.join(QLatin1Char(',')));
    print("exit_ms", QString::number(total.elapsed()));
    print("worker_running", worker->isRunning() ? "1" : "0");
    print("rc", QString::number(rc));
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(rc);
}

// A scan worker whose discovery ignores every cancel and never ends (it
// blocks the scan's thread, so the scan's own stop cannot end it either), put
// on each worker the scan page makes; nothing touches the network.
void install_stuck_scans() {
    ui::set_scan_worker_hook([](scan::ScanWorker& worker) {
        scan::ScanWorkerOverrides ov;
        ov.env.get_local_ip = [] { return std::optional<QString>(QStringLiteral("10.77.0.250")); };
        ov.env.get_local_subnet = [] { return QStringLiteral("10.77.0.0/24"); };
        ov.env.has_npcap = [] { return true; };
        ov.env.local_ip_macs = [] { return scan::IpMacMap{}; };
        ov.local_macs = scan::IpMacMap{};
        const scan::TierFn stuck = [](QString, scan::IsCancelled, double, scan::OnHost) -> scan::Task<std::vector<scan::Discovered>> {
            std::promise<void>().get_future().wait();  // never ready
            co_return std::vector<scan::Discovered>{};
        };
        ov.env.discover_via_sendarp = stuck;
        ov.env.discover_via_arp = stuck;
        ov.env.discover_via_tcp = [stuck](QStringList, scan::IsCancelled c, double t, scan::OnHost h) {
            return stuck(QString(), std::move(c), t, std::move(h));
        };
        worker.set_overrides(std::move(ov));
    });
}

// The real main window and scan page: a scan whose worker never ends runs when
// the window closes (the page's wait shortened to 200 ms) and the window with
// the page is destroyed while the worker still runs.
int scan_page_stuck(int& argc, char** argv) {
    install_stuck_scans();
    ui::StartupDeps d = ui::default_startup_deps();
    d.make_application = [&](const QString&) { return static_cast<QApplication*>(new ui::Application(argc, argv)); };
    d.live_worker_wait_ms = 300;
    qint64 close_ms = -1;
    qint64 destroy_ms = -1;
    QPointer<scan::ScanWorker> worker;
    d.make_window = [&](ui::MainWindow::Collaborators c) {
        c.scan_service->record_acknowledgment();
        c.pages = [](const ui::PageCollaborators& pc) {
            ui::Pages pages = ui::make_pages(pc);
            QPointer<ui::ScanPage> page(qobject_cast<ui::ScanPage*>(pages.scan));
            pages.stop_and_wait_for_close = [page](int) { return !page || page->stop_and_wait_for_close(200); };
            return pages;
        };
        auto* window = new ui::MainWindow(std::move(c));
        QTimer::singleShot(50, qApp, [window, &worker, &close_ms, &destroy_ms] {
            auto* page = window->findChild<ui::ScanPage*>();
            page->_launch_scan(page->_service());  // no adapter in this namespace: past the check
            worker = page->_worker.data();
            QTimer::singleShot(100, qApp, [window, &close_ms, &destroy_ms] {
                QElapsedTimer t;
                t.start();
                window->close();
                close_ms = t.elapsed();
                t.restart();
                delete window;
                destroy_ms = t.elapsed();
            });
        });
        return window;
    };
    QElapsedTimer total;
    total.start();
    const int rc = ui::run({QString::fromLocal8Bit(argv[0])}, d);
    print("close_ms", QString::number(close_ms));
    print("destroy_ms", QString::number(destroy_ms));
    print("exit_ms", QString::number(total.elapsed()));
    print("worker_running", worker && worker->isRunning() ? "1" : "0");
    print("rc", QString::number(rc));
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(rc);
}

// One handler throwing again and again, then at many places: the reports
// offered to crash reporting.
int notify_flood(int& argc, char** argv) {
    ui::Application app(argc, argv);
    int offered = 0;
    set_failure_reporter([&offered](std::exception_ptr) { ++offered; });
    Thrower target;
    for (int i = 0; i < 200; ++i) {
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&target, &event);
    }
    print("same", QString::number(offered));
    QEvent other(static_cast<QEvent::Type>(QEvent::User + 1));
    QCoreApplication::sendEvent(&target, &other);
    print("other_type", QString::number(offered));
    for (int i = 2; i < 22; ++i) {
        QEvent event(static_cast<QEvent::Type>(QEvent::User + i));
        QCoreApplication::sendEvent(&target, &event);
    }
    print("total", QString::number(offered));
    set_failure_reporter({});
    return 0;
}

int notify(int& argc, char** argv) {
    ui::Application app(argc, argv);
    Thrower target;
    QEvent event(QEvent::User);
    const bool handled = QCoreApplication::sendEvent(&target, &event);
    print("handled", handled ? "1" : "0");
    print("survived", "1");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    int qt_argc = 1;
    const QString scenario = args.value(0);
    if (scenario == "geometry") return geometry(args, qt_argc, argv);
    if (scenario == "stuck-worker") return stuck_worker(qt_argc, argv);
    if (scenario == "notify") return notify(qt_argc, argv);
    if (scenario == "notify-flood") return notify_flood(qt_argc, argv);
    if (scenario == "scan-page-stuck") return scan_page_stuck(qt_argc, argv);
    std::fprintf(stderr, "unknown scenario\n");
    return 2;
}
