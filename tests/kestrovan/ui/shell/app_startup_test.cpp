#include "kestrovan/ui/shell/startup.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "kestrovan/scan/arp/resolver.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/telemetry/service.h"
#include "kestrovan/ui/shell/shell_fakes.h"
#include "support/scoped_env.h"

namespace kestrovan::ui {
namespace {

// Every step records its name; the window is real (with plain pages), the
// event loop is not run: exec closes the window and answers 3.
struct Recorder {
    QStringList steps;
    // Declared before env, whose initializer reads its path. Members are destroyed in reverse
    // order, so env goes before the folder does.
    QTemporaryDir data;
    test::ScopedEnv env{"LOCALAPPDATA", data.path().toStdString()};
    test::PageRecorder pages;
    // Set by the make_window step and deleted by the destructor. It stays null when a run ends
    // earlier, and deleting null does nothing.
    MainWindow* window = nullptr;

    // The lambdas hold a pointer to this Recorder, so it must outlive the returned deps and must
    // not be moved.
    StartupDeps deps() {
        StartupDeps d;
        d.run_selfcheck = [this](const QString& path) {
            steps << "selfcheck " + path;
            return 1;
        };
        d.claim_app_mutex = [this] { steps << "claim_app_mutex"; };
        d.set_app_identity = [this] { steps << "set_app_identity"; };
        d.make_application = [this](const QString&) {
            steps << "make_application";
            // Qt allows one application object per process, so the test program's own is handed
            // back.
            return qApp;
        };
        d.load_font = [this] {
            steps << "load_font";
            return QStringLiteral("JetBrains Mono");
        };
        d.load_app_icon = [this] {
            steps << "load_app_icon";
            return std::optional<QIcon>();
        };
        d.open_profile_stores = [this] {
            steps << "open_profile_stores";
            return _open_profile_stores_once();
        };
        d.install_language = [this](QApplication*, const std::optional<QString>& saved) {
            steps << "install_language " + saved.value_or("none");
        };
        d.apply_theme = [this] { steps << "apply_theme"; };
        d.make_telemetry = [this](std::shared_ptr<storage::SettingsStore> settings) {
            // Records whether the settings store was passed on. The null port returned below means
            // the rest of start-up has to work without telemetry.
            steps << QString("make_telemetry %1").arg(settings ? "settings" : "none");
            return std::shared_ptr<TelemetryPort>();
        };
        d.make_scan_service = [this](std::shared_ptr<storage::LabelStore> labels) {
            steps << QString("make_scan_service %1").arg(labels ? "labels" : "none");
            return std::make_shared<ScanService>(ScanService::Stores{.labels = labels});
        };
        d.make_window = [this](MainWindow::Collaborators c) {
            steps << "make_window";
            c.pages = pages.factory();
            window = new MainWindow(std::move(c));
            return window;
        };
        d.exec = [this](QApplication*) {
            // Looks at the window before closing it, which proves that it was shown before the
            // event loop was entered.
            steps << QString("exec %1").arg(window && window->isVisible() ? "shown" : "hidden");
            window->close();
            return 3;
        };
        d.telemetry_shutdown = [this] { steps << "telemetry_shutdown"; };
        d.wait_for_live_workers = [this](int ms) {
            steps << QString("wait_for_live_workers %1").arg(ms);
            // True means that no worker is left, which lets the back ends be shut down next.
            return true;
        };
        d.shutdown_scan_backends = [this] { steps << "shutdown_scan_backends"; };
        return d;
    }
    ~Recorder() { delete window; }
};

// load_app_icon stands here twice, once before the stores are opened and once after the window is
// made. "none" is expected because a new data folder holds no saved language.
const QStringList FULL_RUN = {"claim_app_mutex", "set_app_identity", "make_application", "load_font",
                              "load_app_icon", "open_profile_stores", "install_language none", "apply_theme",
                              "make_telemetry settings", "make_scan_service labels", "make_window", "load_app_icon",
                              "exec shown", "telemetry_shutdown", "wait_for_live_workers 5000",
                              "shutdown_scan_backends"};

// "--selfcheck=x" is not the exact argument "--selfcheck", so this is a normal run. The loop's 3
// is not passed on: a normal close gives 0.
TEST(AppStartup, StepsRunInOrderAndANormalCloseExitsZero) {
    Recorder r;
    EXPECT_EQ(run({"kestrovan", "-platform", "xcb", "--selfcheck=x"}, r.deps()), 0);  // the loop said 3
    EXPECT_EQ(r.steps, FULL_RUN);
    EXPECT_EQ(qApp->property("monoFamily").toString(), "JetBrains Mono");
}

TEST(AppStartup, SavedLanguageReachesTheInstaller) {
    Recorder r;
    // The Recorder must exist by now, since it points LOCALAPPDATA at the temporary folder. The
    // value is written before run() opens the stores through its own step and has to be found
    // there.
    _open_profile_stores_once().settings->set("ui.language", "ar");
    StartupDeps d = r.deps();
    d.install_language = [&](QApplication*, const std::optional<QString>& saved) { r.steps << "lang " + *saved; };
    EXPECT_EQ(run({"kestrovan"}, d), 0);
    EXPECT_TRUE(r.steps.contains("lang ar"));
}

// The argument after "--selfcheck" is taken as the path even though it starts with dashes. The
// step's answer, 1, becomes the exit code.
TEST(AppStartup, SelfcheckModeRunsNothingElse) {
    Recorder r;
    EXPECT_EQ(run({"kestrovan", "a", "--selfcheck", "--out"}, r.deps()), 1);
    EXPECT_EQ(r.steps, QStringList{"selfcheck --out"});
}

TEST(AppStartup, ExitRequestEndsStartUpWithItsCode) {
    for (int code : {0, 1}) {
        Recorder r;
        StartupDeps d = r.deps();
        // This replaces the recording step, so the recorded list ends at load_app_icon. Neither
        // later steps nor the shutdown steps follow an ExitRequest.
        d.open_profile_stores = [&]() -> ProfileStores { throw ExitRequest{code}; };
        EXPECT_EQ(run({"kestrovan"}, d), code);
        EXPECT_EQ(r.steps, (QStringList{"claim_app_mutex", "set_app_identity", "make_application", "load_font",
                                        "load_app_icon"}));
    }
}

TEST(AppStartup, AFailingStepIsPrintedAndOfferedAndExitsOne) {
    Recorder r;
    std::vector<std::exception_ptr> offered;
    // The reporter refers to a local vector, so it is cleared below before that vector goes out of
    // scope.
    set_failure_reporter([&](std::exception_ptr e) { offered.push_back(e); });
    StartupDeps d = r.deps();
    // Fails after the stores and the language but before the window, so make_window must be absent
    // from the steps.
    d.apply_theme = [] { throw std::runtime_error("template missing"); };
    testing::internal::CaptureStderr();
    const int code = run({"kestrovan"}, d);
    const std::string err = testing::internal::GetCapturedStderr();
    set_failure_reporter({});
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("Kestrovan could not start: template missing"), std::string::npos) << err;
    EXPECT_EQ(offered.size(), 1u);
    EXPECT_FALSE(r.steps.contains("make_window"));
}

// A false answer means workers are still running, and the back ends they may be using are then
// left alone. The replaced step records nothing, which makes telemetry_shutdown the last entry.
TEST(AppStartup, StillRunningWorkerSkipsTheBackEnds) {
    Recorder r;
    StartupDeps d = r.deps();
    d.wait_for_live_workers = [&](int) { return false; };
    EXPECT_EQ(run({"kestrovan"}, d), 0);
    EXPECT_FALSE(r.steps.contains("shutdown_scan_backends"));
    EXPECT_EQ(r.steps.last(), "telemetry_shutdown");
}

TEST(AppStartup, RealStepsStartAndStopWithoutScanningOrAnArpPool) {
    QTemporaryDir data;
    test::ScopedEnv env("LOCALAPPDATA", data.path().toStdString());
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", data.path().toStdString());
    StartupDeps d = default_startup_deps();
    MainWindow* window = nullptr;
    // The real step is kept before it is replaced, so the wrapper can call it and note the window.
    const auto make_window = d.make_window;
    d.make_window = [&](MainWindow::Collaborators c) { return window = make_window(std::move(c)); };
    bool service_installed = false;
    d.exec = [&](QApplication*) {
        // Must be read inside exec: the services exist while the loop would run and are gone once
        // run() returns.
        service_installed = telemetry_instance() && telemetry::instance();
        window->close();
        return 3;
    };
    EXPECT_EQ(run({"/opt/kestrovan/run_kestrovan"}, d), 0);
    EXPECT_TRUE(service_installed);
    EXPECT_FALSE(telemetry_instance());  // shut down at exit
    EXPECT_FALSE(telemetry::instance());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Kestrovan");
    EXPECT_FALSE(scan::arp::executor_created());
    EXPECT_EQ(QCoreApplication::applicationName(), "Kestrovan");
    EXPECT_EQ(QGuiApplication::desktopFileName(), "Kestrovan.Kestrovan");
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_TRUE(QFileInfo::exists(data.path() + "/Kestrovan/kestrovan.db"));
    EXPECT_TRUE(QFileInfo::exists(data.path() + "/Kestrovan/KestrovanAppMutex.lock"));
    // The window outlives run(), which is why its title and icon could be checked above.
    delete window;
}

// guard_slot returns false when the slot threw and true when it finished. The exception does not
// reach the caller, and the slot that succeeds offers nothing, so the count stays at one.
TEST(SlotGuard, ThrowingSlotAndHandlerAreLoggedAndOffered) {
    std::vector<std::exception_ptr> offered;
    set_failure_reporter([&](std::exception_ptr e) { offered.push_back(e); });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(guard_slot("test slot", [] { throw std::runtime_error("boom"); }));
    EXPECT_TRUE(guard_slot("test slot", [] {}));
    const std::string err = testing::internal::GetCapturedStderr();
    set_failure_reporter({});
    EXPECT_NE(err.find("Unhandled error in test slot: boom"), std::string::npos) << err;
    EXPECT_EQ(offered.size(), 1u);
}

}  // namespace
}  // namespace kestrovan::ui
