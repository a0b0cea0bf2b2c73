/*
 * Assembles the window and runs its start and end. The constructor makes the buses, then the
 * sidebar and the pages that use them, and restores the saved geometry. The first show corrects
 * that geometry once the frame is known and waits for the first exposure, after which the deferred
 * pages are built and the telemetry step runs. That step leads to the disclosure dialog, or
 * straight to start-up tasks and an update check on a pool thread, whose result returns to the GUI
 * thread as a queued call. Closing stops the scan, then saves the geometry.
 */
#include "kestrovan/ui/shell/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QShowEvent>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include "kestrovan/slot_guard.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/ui/dialogs/first_run_dialog.h"
#include "kestrovan/ui/dialogs/update_notice.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/settings/settings_page.h"
#include "kestrovan/ui/shared/deferred_page.h"
#include "kestrovan/ui/shared/first_reads.h"
#include "kestrovan/ui/shared/window_geometry.h"
#include "kestrovan/ui/sites/sites_page.h"
#include "kestrovan/ui/toolkit/toolkit_page.h"

namespace kestrovan::ui {

const QHash<QString, int>& NAV_TO_PAGE() {
    static const QHash<QString, int> table = {{QStringLiteral("scan"), PAGE_SCAN},
                                              {QStringLiteral("sites"), PAGE_SITES},
                                              {QStringLiteral("toolkit"), PAGE_TOOLKIT},
                                              {QStringLiteral("settings"), PAGE_SETTINGS}};
    return table;
}

// The scan page is built at once, as the page shown first and because the toolkit page needs its
// scan context and the settings page its running state.
Pages make_pages(const PageCollaborators& c) {
    auto* scan = new ScanPage({.scan_service = c.scan_service,
                               .site_store = c.site_store,
                               .on_navigate = c.navigate,
                               .settings_store = c.settings_store,
                               .site_bus = c.site_bus,
                               .reachability_bus = c.reachability_bus,
                               .defer_rail_cards = true},
                              c.parent);
    // The other pages are made after the window's first paint, or when shown.
    auto* sites = new DeferredPage(
        [c](QWidget* parent) {
            return new SitesPage({.site_store = c.site_store, .on_navigate = c.navigate, .site_bus = c.site_bus}, parent);
        },
        c.parent);
    auto* toolkit = new DeferredPage(
        [context = scan->scan_context(), bus = c.reachability_bus](QWidget* parent) {
            return new ToolkitPage({.scan_context = context, .reachability_bus = bus}, parent);
        },
        c.parent);
    // The closures may outlive the scan page. Once it is gone the guarded pointer is null, and
    // they answer that no scan runs and that stopping has succeeded.
    QPointer<ScanPage> guarded(scan);
    auto* settings = new DeferredPage(
        [c, guarded](QWidget* parent) {
            return new SettingsPage({.settings_store = c.settings_store,
                                     .site_store = c.site_store,
                                     .label_store = c.label_store,
                                     .consent_bus = c.consent_bus,
                                     .site_bus = c.site_bus,
                                     .scan_running = [guarded] { return guarded && guarded->scan_running(); }},
                                    parent);
        },
        c.parent);
    return {scan, sites, toolkit, settings,
            [guarded](int timeout_ms) { return !guarded || guarded->stop_and_wait_for_close(timeout_ms); }};
}

MainWindow::MainWindow(Collaborators c)
    : _site_store(c.site_store), _settings_store(c.settings_store), _scan_service(c.scan_service) {
    setWindowTitle(QStringLiteral("Kestrovan"));
    // Before the geometry is restored, since a first run takes its size from this minimum.
    _fit_minimum_to_screen();

    _consent_bus = new ConsentBus(this);
    _site_bus = new SiteBus(c.site_store.get(), this);
    _reach_bus = new ReachabilityBus(this);

    // Containers go into the window before what they hold: under the
    // application style sheet every re-parenting restyles the whole subtree
    // it moves, and scroll areas measure their contents again for it.
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    setCentralWidget(central);

    // First in the row: the leading edge, right of the pages under right to left.
    _sidebar = new Sidebar({.on_navigate = [this](const QString& key) { _on_nav(key); },
                            .site_store = c.site_store,
                            .site_bus = _site_bus});
    row->addWidget(_sidebar);

    _stack = new QStackedWidget;
    _stack->setObjectName(QStringLiteral("pageRegion"));
    row->addWidget(_stack, 1);
    Pages pages = c.pages({.site_store = c.site_store,
                           .scan_service = c.scan_service,
                           .settings_store = c.settings_store,
                           .label_store = c.label_store,
                           .consent_bus = _consent_bus,
                           .site_bus = _site_bus,
                           .reachability_bus = _reach_bus,
                           .navigate = [this](const QString& key) { _navigate(key); },
                           .parent = _stack});
    // A page's place in this list is the index show_page() selects. A null page is replaced by an
    // empty widget, so that those after it keep theirs.
    for (QWidget* page : {pages.scan, pages.sites, pages.toolkit, pages.settings})
        _stack->addWidget(page ? page : new QWidget);
    _scan_page = pages.scan;
    _stop_scan_and_wait = std::move(pages.stop_and_wait_for_close);

    show_page(PAGE_SCAN);
    _restore_window_geometry();
}

void MainWindow::show_page(int index) { _stack->setCurrentIndex(index); }

int MainWindow::current_page() const { return _stack->currentIndex(); }

// The sidebar's own callback, so the sidebar is not told again. An unknown key falls back to the
// current page and changes nothing.
void MainWindow::_on_nav(const QString& key) { show_page(NAV_TO_PAGE().value(key, current_page())); }

// For moves that start inside a page: the sidebar has to be told of the new page here.
void MainWindow::_navigate(const QString& key) {
    _sidebar->set_active(key);
    show_page(NAV_TO_PAGE().value(key, current_page()));
}

void MainWindow::_restore_window_geometry() {
    std::optional<QString> text;
    if (_settings_store) {
        try {
            text = _settings_store->get(WINDOW_GEOMETRY_KEY);
        } catch (const std::exception& e) {
            // The default size; a damaged file is answered by start-up.
            if (is_damaged_profile(std::current_exception())) report_damaged_profile(e.what());
            text.reset();
        }
    }
    // Rejects the whole text for one character above 0x7f, which the decoder would skip and then
    // decode the rest.
    bool ascii = text && !text->isEmpty();
    if (ascii)
        for (const QChar ch : *text)
            if (ch.unicode() > 0x7f) ascii = false;
    // The lenient decoder skips characters outside the alphabet.
    _geometry_restored = ascii && restoreGeometry(QByteArray::fromBase64(text->toLatin1()));
    if (!_geometry_restored) {
        resize(minimumSize());  // the first-run size, or the whole of a smaller screen
        return;
    }
    _clamp_to_screen();
}

QScreen* MainWindow::_current_screen() const {
    QScreen* screen = this->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The frame's thickness on each side: an inner left edge at 108 and a frame edge at 100 give 8.
// Where the two rectangles are the same, the margins are zero.
QMargins MainWindow::_frame_margins() const {
    const QRect inner = geometry();
    const QRect frame = frameGeometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

void MainWindow::_fit_minimum_to_screen() {
    const QSize standard(MIN_WIDTH, MIN_HEIGHT);
    QScreen* screen = _current_screen();
    setMinimumSize(screen ? fitted_minimum(standard, _frame_margins(), screen->availableGeometry()) : standard);
}

// The minimum comes first: Qt does not resize a window below its current minimum, so an old one
// could hold the shrink back. A maximized or full-screen window gets that minimum but keeps its
// size and place, which is why the call below passes false.
void MainWindow::_clamp_to_screen() {
    _fit_minimum_to_screen();
    if (isMaximized() || isFullScreen()) return;
    QScreen* screen = _current_screen();
    if (!screen) return;
    const ClampedGeometry to = clamp_to_screen(size(), _frame_margins(), frameGeometry(), screen->availableGeometry(),
                                               QSize(MIN_WIDTH, MIN_HEIGHT), false);
    if (to.size != size()) resize(to.size);
    if (to.frame_position != frameGeometry().topLeft()) move(to.frame_position);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window is shown again after being hidden; the connection and the boot steps belong to the
    // first time alone.
    if (_boot_done) return;
    _boot_done = true;
    // Frame margins are known only now that the window is shown. A first run
    // is fitted too: on a small screen its frame may reach past the area.
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, [this] {
            guard_slot("MainWindow._fit_minimum_to_screen", [this] { _fit_minimum_to_screen(); });
        });
    QMetaObject::invokeMethod(
        this, [this] { guard_slot("MainWindow._clamp_to_screen", [this] { _clamp_to_screen(); }); },
        Qt::QueuedConnection);
    // The window paints while it handles its first exposure; the boot is
    // queued from there, so it runs once that paint is done. A zero timer
    // from here alone can run before the exposure arrives.
    QWindow* handle = windowHandle();
    // A window already exposed may not get another such event soon, so it goes straight on to the
    // boot.
    if (handle && !handle->isExposed()) {
        handle->installEventFilter(this);
        return;
    }
    _schedule_boot_telemetry();
}

// Waits for the first event that finds the window really exposed, then removes itself so the boot
// is scheduled once. The event is passed on, because the window still has to paint for it.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        _schedule_boot_telemetry();
    }
    return QMainWindow::eventFilter(watched, event);
}

// Zero timers run when control is back in the event loop. Each step has its own, so a failure in
// building pages does not skip the telemetry.
void MainWindow::_schedule_boot_telemetry() {
    QTimer::singleShot(0, this, [this] { guard_slot("MainWindow._build_deferred_pages", [this] { _build_deferred_pages(); }); });
    QTimer::singleShot(0, this, [this] { guard_slot("MainWindow._run_boot_telemetry", [this] { _run_boot_telemetry(); }); });
}

// The search covers all descendants, since the pages sit inside the stack. Its result is a
// finished list: a part created by one of these builds is not in it.
void MainWindow::_build_deferred_pages() {
    for (DeferredPage* part : findChildren<DeferredPage*>()) part->build_now();
}

// The scan is asked to stop before anything is saved, and the close goes on whatever that call
// answers.
void MainWindow::closeEvent(QCloseEvent* event) {
    guard_slot("MainWindow.closeEvent", [this] {
        if (_stop_scan_and_wait) _stop_scan_and_wait(CLOSE_WAIT_MS);
    });
    // A file found damaged is left as it is for the damaged-data prompt.
    if (_settings_store && !damaged_profile_pending()) {
        try {
            // Base64 is plain ASCII, which the check on restoring demands.
            _settings_store->set(WINDOW_GEOMETRY_KEY, QString::fromLatin1(saveGeometry().toBase64()));
        } catch (...) {
            // A closed store or a disk error must not keep the window open.
        }
    }
    QMainWindow::closeEvent(event);
}

// While the disclosure is due, neither the start-up tasks nor the update check run; both follow
// from _on_completed(). Without a service nothing happens.
void MainWindow::_run_boot_telemetry() {
    const std::shared_ptr<TelemetryPort> service = telemetry_instance();
    if (!service) return;
    if (service->should_show_disclosure()) {
        _show_disclosure(service);
        return;
    }
    service->run_startup_tasks();
    _start_update_check(service);
}

void MainWindow::_show_disclosure(const std::shared_ptr<TelemetryPort>& service) {
    FirstRunDialog::Options options;
    options.update_on = service->is_enabled(telemetry::UPDATE);
    options.crash_on = service->is_enabled(telemetry::CRASH);
    options.analytics_on = service->is_enabled(telemetry::ANALYTICS);
    options.consent_bus = _consent_bus;
    auto* dialog = new FirstRunDialog(this, options);
    QPointer<FirstRunDialog> guarded(dialog);
    connect(dialog, &FirstRunDialog::completed, this, [this, guarded, service] { _on_completed(guarded, service); });
    _boot_dialog = dialog;
    dialog->show_centered();
}

void MainWindow::_on_completed(const QPointer<FirstRunDialog>& dialog, const std::shared_ptr<TelemetryPort>& service) {
    guard_slot("MainWindow._on_completed", [&] {
        // Without the dialog there are no choices to store, so the disclosure is not marked
        // completed either.
        if (!dialog) return;
        // Switches first, then the mark: the tasks and the check read both.
        for (const auto& [channel, on] : dialog->choices()) service->set_enabled(channel, on);
        service->mark_disclosure_completed();
        service->run_startup_tasks();
        _start_update_check(service);
    });
}

void MainWindow::_start_update_check(const std::shared_ptr<TelemetryPort>& service) {
    // The pool deletes the worker after run(), as autoDelete is on by default; nobody else may
    // keep the pointer.
    QThreadPool::globalInstance()->start(new UpdateCheckWorker(service, this));
}

void MainWindow::_on_update_result(const std::optional<telemetry::UpdateInfo>& info) {
    if (!info || !isVisible()) return;
    auto* notice = new UpdateNoticeDialog(this, *info);
    _boot_dialog = notice;
    notice->show_centered();
}

UpdateCheckWorker::UpdateCheckWorker(std::shared_ptr<TelemetryPort> service, MainWindow* window)
    : _service(std::move(service)), _window(window) {}

// Runs on a pool thread and must not touch the window here. A failed check counts as no update.
void UpdateCheckWorker::run() {
    std::optional<telemetry::UpdateInfo> info;
    try {
        info = _service->check_for_updates();
    } catch (...) {
        info.reset();
    }
    QPointer<MainWindow> window = _window;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Posted to the application object, not the window, which may be destroyed while the check
    // runs. The closure tests the guarded pointer on the GUI thread, where windows are destroyed,
    // so the window cannot vanish between test and call.
    QMetaObject::invokeMethod(
        app,
        [window, info] {
            guard_slot("MainWindow._on_update_result", [&] {
                if (window) window->_on_update_result(info);
            });
        },
        Qt::QueuedConnection);
}

}  // namespace kestrovan::ui
