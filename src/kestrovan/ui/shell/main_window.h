// The program's one top-level window: the sidebar beside a stack of the four
// pages, the three signal buses, the saved geometry and the telemetry boot
// after the first show. GUI thread; the update check runs on the global pool.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QMargins>
#include <QMainWindow>
#include <QPointer>
#include <QRunnable>
#include <QStackedWidget>
#include <QString>

#include "kestrovan/scan_service.h"
#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/ui/shared/consent_bus.h"
#include "kestrovan/ui/shared/site_bus.h"
#include "kestrovan/ui/shell/sidebar.h"
#include "kestrovan/ui/shell/telemetry_port.h"
#include "kestrovan/ui/toolkit/toolkit_page.h"

class QScreen;

namespace kestrovan::ui {

class FirstRunDialog;

inline constexpr int PAGE_SCAN = 0;
inline constexpr int PAGE_SITES = 1;
inline constexpr int PAGE_TOOLKIT = 2;
inline constexpr int PAGE_SETTINGS = 3;
inline constexpr int MIN_WIDTH = 1366;
inline constexpr int MIN_HEIGHT = 660;
inline constexpr int CLOSE_WAIT_MS = 5000;
inline const QString WINDOW_GEOMETRY_KEY = QStringLiteral("window_geometry");

// Navigation key ("scan", "sites", "toolkit", "settings") to page index.
const QHash<QString, int>& NAV_TO_PAGE();

// What the pages are built from; every screen showing the same state gets the
// same bus.
struct PageCollaborators {
    std::shared_ptr<storage::SiteStore> site_store;
    std::shared_ptr<ScanService> scan_service;
    std::shared_ptr<storage::SettingsStore> settings_store;
    std::shared_ptr<storage::LabelStore> label_store;
    ConsentBus* consent_bus = nullptr;
    SiteBus* site_bus = nullptr;
    ReachabilityBus* reachability_bus = nullptr;
    std::function<void(const QString&)> navigate;  // moves the sidebar, then the page
    // The page stack, already in the window: pages built inside it are not
    // restyled again when the stack takes them.
    QWidget* parent = nullptr;
};

// The four pages, parentless or children of `PageCollaborators::parent` (the
// stack takes them either way), and the scan page's close hook.
struct Pages {
    QWidget* scan = nullptr;
    QWidget* sites = nullptr;
    QWidget* toolkit = nullptr;
    QWidget* settings = nullptr;
    std::function<bool(int timeout_ms)> stop_and_wait_for_close;
};
using PageFactory = std::function<Pages(const PageCollaborators&)>;

// The program's own pages; the toolkit reads the scan page's scan context.
// The scan page is made at once (its rail's cards deferred), the others as
// DeferredPage holders.
Pages make_pages(const PageCollaborators& c);

struct MainWindowCollaborators {
    std::shared_ptr<storage::SiteStore> site_store;
    std::shared_ptr<ScanService> scan_service;
    std::shared_ptr<storage::SettingsStore> settings_store;
    std::shared_ptr<storage::LabelStore> label_store;
    PageFactory pages = make_pages;
};

class MainWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    using Collaborators = MainWindowCollaborators;
    explicit MainWindow(Collaborators collaborators = {});

    void show_page(int index);
    int current_page() const;
    // The sidebar's callback: it has highlighted the item already.
    void _on_nav(const QString& key);
    // The pages' callback: moves the sidebar's highlight, then the page.
    void _navigate(const QString& key);
    // An update check's result, on the GUI thread.
    void _on_update_result(const std::optional<telemetry::UpdateInfo>& info);

    Sidebar* sidebar() const { return _sidebar; }
    QStackedWidget* stack() const { return _stack; }
    ConsentBus* consent_bus() const { return _consent_bus; }
    SiteBus* site_bus() const { return _site_bus; }
    ReachabilityBus* reachability_bus() const { return _reach_bus; }
    QWidget* boot_dialog() const { return _boot_dialog; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Watches the window's first exposure for the telemetry boot.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _restore_window_geometry();
    void _clamp_to_screen();
    // The minimum size, shrunk to the available area of a smaller screen.
    void _fit_minimum_to_screen();
    QScreen* _current_screen() const;
    QMargins _frame_margins() const;
    // Queues behind what the event loop holds now the deferred parts of the
    // pages, then the boot.
    void _schedule_boot_telemetry();
    void _build_deferred_pages();
    void _run_boot_telemetry();
    void _show_disclosure(const std::shared_ptr<TelemetryPort>& service);
    // The disclosure's completion: its switches, the mark, then the start-up
    // tasks and the update check. A failure ends here, logged and reported.
    void _on_completed(const QPointer<FirstRunDialog>& dialog, const std::shared_ptr<TelemetryPort>& service);
    void _start_update_check(const std::shared_ptr<TelemetryPort>& service);

    std::shared_ptr<storage::SiteStore> _site_store;
    std::shared_ptr<storage::SettingsStore> _settings_store;
    std::shared_ptr<ScanService> _scan_service;
    ConsentBus* _consent_bus = nullptr;
    SiteBus* _site_bus = nullptr;
    ReachabilityBus* _reach_bus = nullptr;
    Sidebar* _sidebar = nullptr;
    QStackedWidget* _stack = nullptr;
    QWidget* _scan_page = nullptr;
    std::function<bool(int)> _stop_scan_and_wait;
    bool _geometry_restored = false;
    bool _boot_done = false;
    QPointer<QWidget> _boot_dialog;  // not owning: overlays delete themselves
};

// One update check on a pool thread; the result goes to the window through a
// queued call on the application and is dropped when the window is gone.
class UpdateCheckWorker final : public QRunnable {
public:
    UpdateCheckWorker(std::shared_ptr<TelemetryPort> service, MainWindow* window);
    void run() override;

private:
    std::shared_ptr<TelemetryPort> _service;
    QPointer<MainWindow> _window;
};

}  // namespace kestrovan::ui
