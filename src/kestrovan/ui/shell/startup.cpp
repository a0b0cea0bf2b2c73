#include "kestrovan/ui/shell/startup.h"

#include <cstdio>

#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

#include "kestrovan/app_mutex.h"
#include "kestrovan/i18n.h"
#include "kestrovan/live_workers.h"
#include "kestrovan/log.h"
#include "kestrovan/models.h"
#include "kestrovan/paths.h"
#include "kestrovan/scan/arp/resolver.h"
#include "kestrovan/scan/enrichment/name_pool.h"
#include "kestrovan/selfcheck.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/storage/db.h"
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/util.h"
#include "kestrovan/version.h"
#include "kestrovan/ui/shell/app_identity.h"
#include "kestrovan/ui/shell/application.h"
#include "kestrovan/ui/shared/first_reads.h"
#include "kestrovan/ui/dialogs/profile_prompts.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {

namespace {

// The translators must live as long as the translation is to work.
std::vector<std::unique_ptr<QTranslator>>& TRANSLATORS() {
    static auto* translators = new std::vector<std::unique_ptr<QTranslator>>;  // never released
    return *translators;
}

SelfcheckRoots installed_roots() {
    SelfcheckRoots roots;
    roots.data_dir = bundled_data_dir();
    roots.assets_dir = assets_dir();
    roots.qss_path = qss_path();
    roots.qm_dir = qm_dir();
    for (const auto& [code, name] : LANGUAGES) roots.languages << code;
    roots.is_newer = telemetry::is_newer;
    roots.user_data_dir = [] { return user_data_dir(); };
    roots.version = app_version();
    return roots;
}

QApplication* make_application(const QString& argv0) {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    // Qt keeps references to argc and argv for the application's life; Qt's
    // own options never reach it. The program's name stands in for the file
    // (run_kestrovan here): X11 takes it as the instance part of WM_CLASS, and
    // Qt finds the executable through /proc, not through argv[0].
    static QByteArray program;
    static int argc = 1;
    static char* argv[2] = {nullptr, nullptr};
    const qsizetype slash = argv0.lastIndexOf(QLatin1Char('/'));
    program = (argv0.left(slash + 1) + APP_NAME.toLower()).toLocal8Bit();
    argv[0] = program.data();
    return new Application(argc, argv);  // never deleted
}

// The stores the current window was built on, and its icon.
ProfileStores& opened_stores() {
    static auto* stores = new ProfileStores;  // never released
    return *stores;
}

std::optional<QIcon>& window_icon() {
    static auto* icon = new std::optional<QIcon>;  // never released
    return *icon;
}

bool& recovered_this_run() {
    static bool recovered = false;
    return recovered;
}

void close_stores(const ProfileStores& stores) noexcept {
    try {
        if (stores.settings) stores.settings->close();
        if (stores.labels) stores.labels->close();
        if (stores.sites) stores.sites->close();
    } catch (...) {
    }
}

// Language, theme, telemetry, scan service and window on opened stores.
MainWindow* build_on_stores(QApplication* app, const StartupDeps& deps, ProfileStores stores) {
    opened_stores() = stores;
    // An unreadable language is the system's; a damaged file is answered once the window is built.
    std::optional<QString> saved_language;
    try {
        saved_language = stores.settings->get(storage::UI_LANGUAGE);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (is_damaged_profile(failure)) report_damaged_profile(describe_failure(failure));
        log::Logger("kestrovan.ui.startup").warning("Could not read the interface language: %s", describe_failure(failure));
    }
    deps.install_language(app, saved_language);
    deps.apply_theme();
    if (std::shared_ptr<TelemetryPort> service = deps.make_telemetry(stores.settings)) {
        telemetry_init(service);
        telemetry_instance()->install_crash_reporting();
    }
    std::shared_ptr<ScanService> scan_service = deps.make_scan_service(stores.labels);
    MainWindow* window = deps.make_window({.site_store = stores.sites,
                                           .scan_service = scan_service,
                                           .settings_store = stores.settings,
                                           .label_store = stores.labels});
    // Also on the window itself, or the first launch's taskbar button has none.
    if (window_icon()) window->setWindowIcon(*window_icon());
    return window;
}

// Once `window` has first painted, the profile file's integrity check runs on
// a pool thread; a finding goes to the damage watch on the GUI thread.
class FirstPaintCheck final : public QObject {
public:
    FirstPaintCheck(QWidget* window, std::function<std::optional<QString>(const QString&)> check, QString path)
        : QObject(window), _check(std::move(check)), _path(std::move(path)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!_started && (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest)) {
            _started = true;
            watched->removeEventFilter(this);
            // After this paint has been delivered.
            QTimer::singleShot(0, this, [this] { start(); });
        }
        return false;
    }

private:
    void start() {
        QThreadPool::globalInstance()->start([check = _check, path = _path] {
            std::optional<QString> finding;
            try {
                finding = check(path);
            } catch (...) {
            }
            if (!finding) return;
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app, [what = finding->toStdString()] { report_damaged_profile(what); }, Qt::QueuedConnection);
        });
    }

    std::function<std::optional<QString>(const QString&)> _check;
    QString _path;
    bool _started = false;
};

bool is_open_profile(const QString& db_path) {
    const ProfileStores& stores = opened_stores();
    if (!stores.sites) return false;
    const auto key = [](const QString& path) {
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    };
    return key(db_path) == key(stores.sites->path());
}

// While the program runs, a store use that finds the open profile file
// damaged, on any thread, reaches the damage watch; a handler that fails is
// told to the user.
class RunningWatch final {
public:
    RunningWatch() {
        storage::set_damage_listener([](const QString& db_path, const std::string& what) {
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [db_path, what] {
                        if (is_open_profile(db_path)) report_damaged_profile(what);
                    },
                    Qt::QueuedConnection);
        });
    }
    ~RunningWatch() {
        storage::set_damage_listener({});
        set_failure_notice({});
    }
    RunningWatch(const RunningWatch&) = delete;
    RunningWatch& operator=(const RunningWatch&) = delete;

    void tell_in(QPointer<QWidget> window) {
        set_failure_notice([window](std::exception_ptr failure) { tell_failed_action(failure, window); });
    }
};

void print_failure(const std::exception_ptr& failure) {
    std::string what = "unknown failure";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "Kestrovan could not start: %s\n", what.c_str());
    std::fflush(stderr);
}

}  // namespace

StartupDeps default_startup_deps() {
    StartupDeps d;
    d.run_selfcheck = [](const QString& out_path) { return run_selfcheck(out_path, installed_roots()); };
    d.claim_app_mutex = [] { _claim_app_mutex(); };
    d.set_app_identity = [] { _set_windows_app_id(); };
    d.make_application = make_application;
    d.load_font = [] { return load_font(); };
    d.load_app_icon = [] { return _load_app_icon(assets_dir()); };
    d.open_profile_stores = [] {
        MessageBoxPrompts prompts;
        return _open_profile_stores(prompts);
    };
    d.install_language = [](QApplication* app, const std::optional<QString>& saved) {
        TRANSLATORS() = install_language(*app, resolve_language(saved));
    };
    d.apply_theme = [] { ThemeManager::instance().apply(QStringLiteral("light")); };
    d.make_telemetry = [](std::shared_ptr<storage::SettingsStore> settings) {
        return make_telemetry_service(std::move(settings));
    };
    d.make_scan_service = [](std::shared_ptr<storage::LabelStore> labels) {
        return std::make_shared<ScanService>(ScanService::Stores{.labels = std::move(labels)});
    };
    d.make_window = [](MainWindow::Collaborators c) { return new MainWindow(std::move(c)); };
    d.exec = [](QApplication* app) { return app->exec(); };
    d.telemetry_shutdown = [] { telemetry_shutdown(); };
    d.wait_for_live_workers = [](int timeout_ms) { return wait_for_live_workers(timeout_ms); };
    d.shutdown_scan_backends = [] { _shutdown_scan_backends(); };
    d.recover_damaged_profile = [](const QString& db_path) {
        MessageBoxPrompts prompts;
        return _recover_damaged_profile(prompts, db_path);
    };
    d.check_profile = [](const QString& db_path) { return storage::quick_check_db(db_path); };
    return d;
}

MainWindow* _build_main_window(QApplication* app, const StartupDeps& deps) {
    register_metatypes();
    qRegisterMetaType<telemetry::UpdateInfo>();
    app->setProperty("monoFamily", deps.load_font());
    const std::optional<QIcon> icon = deps.load_app_icon();
    if (icon) app->setWindowIcon(*icon);
    window_icon() = icon;
    MainWindow* window = build_on_stores(app, deps, deps.open_profile_stores());
    // A read of the window's construction found the file damaged.
    if (damaged_profile_pending()) window = _rebuild_after_damage(app, deps, window);
    return window;
}

MainWindow* _rebuild_after_damage(QApplication* app, const StartupDeps& deps, MainWindow* window) {
    const std::optional<std::string> what = take_damaged_profile();
    // A fresh profile has nothing to be damaged; never prompt twice in a run.
    if (!what || recovered_this_run()) return window;
    recovered_this_run() = true;
    log::Logger("kestrovan.ui.startup").error("The profile data file is damaged: %s", *what);
    const ProfileStores stores = opened_stores();
    const QString path = stores.sites ? stores.sites->path() : storage::default_db_path();
    // Nothing may hold the file while it is moved aside; the telemetry, made
    // on these stores, is made anew on a fresh profile.
    delete window;
    deps.telemetry_shutdown();
    close_stores(stores);
    opened_stores() = {};
    ProfileStores fresh = deps.recover_damaged_profile ? deps.recover_damaged_profile(path)
                                                       : default_startup_deps().recover_damaged_profile(path);
    return build_on_stores(app, deps, std::move(fresh));
}

void _shutdown_scan_backends() noexcept {
    try {
        // Asking never creates the pool.
        if (scan::arp::executor_created()) scan::arp::shutdown_executor();
    } catch (...) {
    }
    try {
        scan::shutdown_name_executor();
    } catch (...) {
    }
}

int run(const QStringList& args, StartupDeps deps) {
    try {
        const LaunchMode mode = choose_mode(args.mid(1));
        if (mode.selfcheck) return deps.run_selfcheck(mode.out_path);
        recovered_this_run() = false;
        take_damaged_profile();
        RunningWatch watch;
        deps.claim_app_mutex();
        deps.set_app_identity();
        QApplication* app = deps.make_application(args.value(0, APP_NAME.toLower()));
        MainWindow* window = _build_main_window(app, deps);
        for (bool first = true;; first = false) {
            // Watching before the show, which may paint at once.
            if (first && deps.check_profile && opened_stores().sites)
                new FirstPaintCheck(window, deps.check_profile, opened_stores().sites->path());
            window->show();
            if (first)
                if (const std::optional<QIcon> icon = deps.load_app_icon()) window->setWindowIcon(*icon);
            // A damaged file found from now on closes the window and is answered
            // below; after a reset there is no second prompt.
            QPointer<MainWindow> shown(window);
            watch.tell_in(QPointer<QWidget>(window));
            if (!recovered_this_run())
                set_damaged_profile_handler([shown] {
                    if (shown) shown->close();
                });
            deps.exec(app);  // its value never reaches the exit code
            set_damaged_profile_handler({});
            if (!damaged_profile_pending()) break;
            MainWindow* rebuilt = _rebuild_after_damage(app, deps, window);
            if (rebuilt == window) break;
            window = rebuilt;
        }
        deps.telemetry_shutdown();
        // A worker still running keeps its pools busy: leave them to the process's end.
        if (deps.wait_for_live_workers(deps.live_worker_wait_ms)) deps.shutdown_scan_backends();
        return 0;
    } catch (const ExitRequest& request) {
        return request.code;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        print_failure(failure);
        offer_failure(failure);
        return 1;
    }
}

}  // namespace kestrovan::ui
