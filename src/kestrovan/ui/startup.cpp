#include "kestrovan/ui/startup.h"

#include <cstdio>

#include <QTranslator>

#include "kestrovan/app_mutex.h"
#include "kestrovan/i18n.h"
#include "kestrovan/live_workers.h"
#include "kestrovan/models.h"
#include "kestrovan/paths.h"
#include "kestrovan/scan/arp/resolver.h"
#include "kestrovan/scan/enrichment/name_pool.h"
#include "kestrovan/selfcheck.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/util.h"
#include "kestrovan/version.h"
#include "kestrovan/ui/app_identity.h"
#include "kestrovan/ui/application.h"
#include "kestrovan/ui/profile_prompts.h"
#include "kestrovan/ui/theme.h"

namespace kestrovan::ui {

namespace {

// The translators must live as long as the translation is to work.
std::vector<std::unique_ptr<QTranslator>>& _TRANSLATORS() {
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
        _TRANSLATORS() = install_language(*app, resolve_language(saved));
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
    return d;
}

MainWindow* _build_main_window(QApplication* app, const StartupDeps& deps) {
    register_metatypes();
    qRegisterMetaType<telemetry::UpdateInfo>();
    app->setProperty("monoFamily", deps.load_font());
    const std::optional<QIcon> icon = deps.load_app_icon();
    if (icon) app->setWindowIcon(*icon);
    ProfileStores stores = deps.open_profile_stores();
    deps.install_language(app, stores.settings->get(storage::UI_LANGUAGE));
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
    if (icon) window->setWindowIcon(*icon);
    return window;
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
        deps.claim_app_mutex();
        deps.set_app_identity();
        QApplication* app = deps.make_application(args.value(0, APP_NAME.toLower()));
        MainWindow* window = _build_main_window(app, deps);
        window->show();
        if (const std::optional<QIcon> icon = deps.load_app_icon()) window->setWindowIcon(*icon);
        deps.exec(app);  // its value never reaches the exit code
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
