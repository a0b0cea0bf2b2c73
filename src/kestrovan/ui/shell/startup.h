// The program's whole-process life: the self-check or the interactive start-up
// in a fixed order, the event loop and the ordered shutdown. Every step is a
// member of StartupDeps, so tests replace steps and record their order.
//
// Threads: the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QApplication>
#include <QIcon>
#include <QString>
#include <QStringList>

#include "kestrovan/scan_service.h"
#include "kestrovan/startup.h"
#include "kestrovan/ui/shell/main_window.h"
#include "kestrovan/ui/shell/telemetry_port.h"

namespace kestrovan::ui {

struct StartupDeps {
    std::function<int(const QString& out_path)> run_selfcheck;
    std::function<void()> claim_app_mutex;
    std::function<void()> set_app_identity;
    // The application object, reused when one exists; `argv0` is its only argument.
    std::function<QApplication*(const QString& argv0)> make_application;
    // Registers the fonts; answers the monospace family for data cells.
    std::function<QString()> load_font;
    std::function<std::optional<QIcon>()> load_app_icon;
    // The guarded stores; may raise ExitRequest.
    std::function<ProfileStores()> open_profile_stores;
    std::function<void(QApplication*, const std::optional<QString>& saved_language)> install_language;
    std::function<void()> apply_theme;
    // The telemetry service to install, or null for none.
    std::function<std::shared_ptr<TelemetryPort>(std::shared_ptr<storage::SettingsStore>)> make_telemetry;
    std::function<std::shared_ptr<ScanService>(std::shared_ptr<storage::LabelStore>)> make_scan_service;
    std::function<MainWindow*(MainWindow::Collaborators)> make_window;
    std::function<int(QApplication*)> exec;
    std::function<void()> telemetry_shutdown;
    // True when no registered worker still runs after at most `timeout_ms`.
    std::function<bool(int timeout_ms)> wait_for_live_workers;
    std::function<void()> shutdown_scan_backends;
    int live_worker_wait_ms = 5000;
    // The damaged-data prompt for a file found damaged after the open, its
    // connections closed: the stores of the second open, or ExitRequest.
    // Unset: the program's message boxes.
    std::function<ProfileStores(const QString& db_path)> recover_damaged_profile;
    // The integrity check of the profile file, run on a pool thread once the
    // window has first painted: absent when sound. Unset: no check.
    std::function<std::optional<QString>(const QString& db_path)> check_profile;
};

// The program's own steps.
StartupDeps default_startup_deps();

// `args` is the whole command line, program first. Answers the exit code: the
// self-check's, 0 after a normal close whatever the event loop returned, an
// ExitRequest's, or 1 when a step fails (the failure is printed on standard
// error). The window and the services are never released.
int run(const QStringList& args, StartupDeps deps);

// Fonts, icon, stores, language, theme, telemetry, scan service and window, in
// that order; the window is returned not yet shown.
MainWindow* _build_main_window(QApplication* app, const StartupDeps& deps);

// After a damaged profile file was found (by a read of the window being
// built or shown, or by the check after the first paint): `window` goes, the
// stores are closed and the damaged-data prompt answers; on Reset a window is
// built anew on the fresh profile and returned, not shown. Raises ExitRequest
// when the user quits or the reset fails.
MainWindow* _rebuild_after_damage(QApplication* app, const StartupDeps& deps, MainWindow* window);

// The per-IP ARP pool (only when it was ever created), then the name-look-up
// pool; each failure swallowed.
void _shutdown_scan_backends() noexcept;

}  // namespace kestrovan::ui
