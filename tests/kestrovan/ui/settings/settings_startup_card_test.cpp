// The Startup & updates card: the launch-at-logon switch against a real
// autostart folder, the version line, and the manual update check through a
// real telemetry service with an injected fetch.
#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "kestrovan/i18n.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/copy.h"
#include "kestrovan/telemetry/service.h"
#include "kestrovan/telemetry/transport.h"
#include "kestrovan/ui/dialogs/update_notice.h"
#include "kestrovan/ui/settings/settings_page.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/shared/widgets.h"
#include "kestrovan/version.h"
#include "support/scoped_env.h"
#include "support/ui/app.h"

namespace kestrovan::ui {
namespace {

using namespace settings_texts;
using storage::SettingsStore;
using telemetry::TelemetryService;

// Clicks through a real settings page in a shown window and checks the result in its widgets, the
// settings store and an autostart folder on disk, all kept under one temporary directory. The base
// fixture rebuilds the page whenever a test changes what should be read at construction. The
// derived fixture installs a telemetry service before building the page and gives it a fetch that
// the test can count, fail or hold. That fetch runs off the GUI thread, so tests spin the event
// loop to get its result, and teardown drains the pool before the service and the fixture go.
class StartupCardTest : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it; members die in reverse order, so
    // the folder outlasts the store and the window.
    QTemporaryDir tmp;
    // Both variables point into the temporary folder before any page exists, so the launch entry
    // lands at the path held in entry and not in the user's own profile.
    test::ScopedEnv appdata{"LOCALAPPDATA", tmp.path().toStdString()};
    test::ScopedEnv xdg{"XDG_CONFIG_HOME", tmp.path().toStdString()};
    // Marks the update channel as built, which is what gives the footer its button; the footer
    // test overrides this with an empty set.
    telemetry::ScopedBuildConstants built{{{QStringLiteral("TELEMETRY_UPDATE_CHANNEL"), true}}};
    QString db = tmp.filePath(QStringLiteral("Kestrovan/kestrovan.db"));
    std::shared_ptr<SettingsStore> settings = std::make_shared<SettingsStore>(db);
    QString entry = tmp.path() + QStringLiteral("/autostart/Kestrovan.desktop");
    QWidget window;
    // Owned by window as its parent. build() deletes the old page before making a new one, so a
    // test that deletes the page itself must also reset this to null.
    SettingsPage* page = nullptr;

    // The service is process-wide, so one left over from an earlier test would change what the
    // button does here.
    void SetUp() override { ASSERT_EQ(telemetry::instance(), nullptr); }
    void TearDown() override {
        // The order matters: running jobs finish first, then the results they queued for this
        // thread are delivered, and the service goes last.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        telemetry::shutdown();
    }

    // Replaces the page so that it reads the store afresh, as a reopened settings page would; with
    // false it gets no collaborators at all.
    void build(bool with_store = true) {
        delete page;
        page = new SettingsPage(with_store ? SettingsPage::Collaborators{.settings_store = settings}
                                           : SettingsPage::Collaborators{},
                                &window);
        // The window keeps one layout across rebuilds, since Qt does not let a second one be
        // installed over it.
        if (!window.layout()) new QVBoxLayout(&window);
        window.layout()->addWidget(page);
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // An empty string stands for both no toast and a hidden one, so tests can compare with
    // QString() to say that nothing was announced.
    QString toast_text() {
        Toast* shown = window.findChild<Toast*>();
        return shown && !shown->isHidden() ? shown->label()->text() : QString();
    }
    // Keeps a message from an earlier step from satisfying the next check.
    void clear_toast() {
        if (Toast* shown = window.findChild<Toast*>()) shown->hide();
    }
};

// ---- launch at logon --------------------------------------------------------

TEST_F(StartupCardTest, SwitchWritesTheEntryThenTheFlagBothWays) {
    build();
    ToggleSwitch* toggle = page->_launch_toggle;
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(QFileInfo::exists(entry));

    toggle->click();
    EXPECT_TRUE(QFileInfo::exists(entry));
    EXPECT_EQ(settings->get(storage::STARTUP_LAUNCH), QStringLiteral("1"));
    toggle->click();
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_EQ(settings->get(storage::STARTUP_LAUNCH), QStringLiteral("0"));
    // Success is silent: neither direction shows a toast.
    EXPECT_EQ(toast_text(), QString());

    // The entry removed by hand while the flag says on: off stores "0", on writes it back.
    toggle->click();
    QFile::remove(entry);
    // The rebuilt switch comes up on although the file is gone, so its state follows the stored
    // flag and not the disk.
    build();
    EXPECT_TRUE(page->_launch_toggle->isChecked());
    page->_launch_toggle->click();
    EXPECT_EQ(settings->get(storage::STARTUP_LAUNCH), QStringLiteral("0"));
    page->_launch_toggle->click();
    EXPECT_TRUE(QFileInfo::exists(entry));
}

TEST_F(StartupCardTest, StoredFlagIsShownAndBuildingNeverTouchesTheEntry) {
    settings->set(storage::STARTUP_LAUNCH, QStringLiteral("1"));
    build();
    EXPECT_TRUE(page->_launch_toggle->isChecked());
    // Looks for the folder and not just the file, so even creating an empty autostart directory
    // while building would fail the test.
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/autostart")));

    // An entry written outside the program with the flag off stays.
    settings->set(storage::STARTUP_LAUNCH, QStringLiteral("0"));
    ASSERT_TRUE(QDir().mkpath(tmp.path() + QStringLiteral("/autostart")));
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Content of the test's own, so that rewriting the entry would show up as well as deleting it.
    f.write("mine");
    f.close();
    build();
    EXPECT_FALSE(page->_launch_toggle->isChecked());
    QFile again(entry);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("mine"));

    // Without a store: off, and a click still writes the entry.
    QFile::remove(entry);
    build(false);
    EXPECT_FALSE(page->_launch_toggle->isChecked());
    page->_launch_toggle->click();
    EXPECT_TRUE(QFileInfo::exists(entry));
}

TEST_F(StartupCardTest, AFailingBackendPutsTheSwitchBackKeepsTheFlagAndSaysSo) {
    // A plain file takes the name the folder needs, so the entry can be neither written nor
    // removed and both directions fail.
    QFile blocker(tmp.path() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        settings->set(storage::STARTUP_LAUNCH, stored ? QStringLiteral("1") : QStringLiteral("0"));
        build();
        clear_toast();
        // Attached after build(), so setting the initial state is not counted. With stored true,
        // the click goes to false, the backend fails and the switch returns to true, yet the count
        // stays 1.
        QSignalSpy toggled(page->_launch_toggle, &QAbstractButton::toggled);
        page->_launch_toggle->click();
        EXPECT_EQ(page->_launch_toggle->isChecked(), stored);
        EXPECT_EQ(toggled.count(), 1);  // the click only; the put-back is silent
        EXPECT_EQ(settings->get(storage::STARTUP_LAUNCH), stored ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(toast_text(), QStringLiteral("Couldn't save this setting."));
    }
}

TEST_F(StartupCardTest, FooterHoldsTheVersionLineAndTheButtonOnlyWhenTheChannelIsBuilt) {
    build();
    auto* version = page->findChild<QLabel*>(QStringLiteral("settingsVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), fmt(QString::fromUtf8("Kestrovan Free · %1"), ltr(app_version())));
    EXPECT_EQ(version->textFormat(), Qt::PlainText);
    auto* footer = qobject_cast<QFrame*>(version->parentWidget());
    EXPECT_EQ(footer->objectName(), QStringLiteral("settingsRowLast"));
    EXPECT_EQ(footer->layout()->contentsMargins(), QMargins(0, 11, 0, 14));
    ASSERT_NE(page->_check_updates_btn, nullptr);
    EXPECT_EQ(page->_check_updates_btn->text(), QStringLiteral("Check for updates"));
    EXPECT_EQ(page->_check_updates_btn->objectName(), QStringLiteral("settingsSecondaryBtn"));
    EXPECT_EQ(page->_check_updates_btn->parentWidget(), footer);
    EXPECT_EQ(page->_launch_toggle->parentWidget()->objectName(), QStringLiteral("settingsRow"));

    {
        // Lives only for this block: the Arabic part below needs the channel back, because it
        // reads the button's geometry.
        telemetry::ScopedBuildConstants none({});
        build();
        EXPECT_EQ(page->_check_updates_btn, nullptr);
        auto* bare = page->findChild<QLabel*>(QStringLiteral("settingsVersion"))->parentWidget();
        // Searches the whole footer, so a button that was created but not kept in the page's
        // member would be found too.
        EXPECT_TRUE(bare->findChildren<QPushButton*>().isEmpty());
    }

    test::ScopedLanguage arabic(QStringLiteral("ar"));
    build();
    window.setLayoutDirection(Qt::RightToLeft);
    // Lets the mirrored layout take effect before positions are read. In right-to-left order the
    // button sits left of the version line, hence the smaller x.
    QCoreApplication::processEvents();
    QLabel* rtl = page->findChild<QLabel*>(QStringLiteral("settingsVersion"));
    EXPECT_TRUE(rtl->text().contains(ltr(app_version())));
    EXPECT_TRUE(rtl->alignment() & Qt::AlignRight);
    EXPECT_LT(page->_check_updates_btn->geometry().x(), rtl->geometry().x());
    window.setLayoutDirection(Qt::LeftToRight);
}

// ---- manual update check ----------------------------------------------------

// A fetch the test controls: counts calls, optionally blocks until released.
struct FakeFetch {
    // Atomic, like entered, because the fetch thread writes it while the test thread reads it.
    std::atomic<int> calls{0};
    // Newer than the running version by default, so a check that succeeds ends in the update
    // notice unless a test changes the answer.
    std::optional<QJsonObject> answer = QJsonObject{{"latest_version", "99.0.0"}, {"notes", "n"}};
    bool fail = false;
    bool block = false;
    std::promise<void> release;
    // Must follow release, whose future can be taken only once; the shared form lets teardown ask
    // whether it is ready while a fetch waits on it.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};

    // The returned function keeps a pointer to this object, so no call may still be running when
    // the fixture is destroyed.
    telemetry::FetchJsonFn fn() {
        return [this](const QString&) -> std::optional<QJsonObject> {
            // Counted and flagged before the wait, so a test can see that the fetch has started
            // while it is still held.
            ++calls;
            entered = true;
            if (block) released.wait();
            if (fail) throw std::runtime_error("offline");
            return answer;
        };
    }
};

const telemetry::Endpoints LOOPBACK{QStringLiteral("https://127.0.0.1:9/latest.json"),
                                    QStringLiteral("https://127.0.0.1:9/crash"),
                                    QStringLiteral("https://127.0.0.1:9/event")};

class ManualCheckTest : public StartupCardTest {
protected:
    FakeFetch fetch;
    // Answers 200 without a network and starts no worker, so nothing is sent in the background.
    std::shared_ptr<telemetry::Transport> transport = std::make_shared<telemetry::Transport>(
        telemetry::Transport::Options{.http = [](const QString&, const QString&, const std::optional<QByteArray>&) { return 200; },
                                      .start_worker = false});

    // An empty fn means that no fetch is injected.
    void install(telemetry::FetchJsonFn fn, telemetry::Endpoints endpoints = LOOPBACK) {
        telemetry::init(std::make_shared<TelemetryService>(TelemetryService::Options{
            .settings = settings, .transport = transport, .fetch_json = std::move(fn), .endpoints = endpoints}));
    }
    void SetUp() override {
        StartupCardTest::SetUp();
        // Both flags are needed for a check to reach the fetch; tests turn one of them off to see
        // it refused.
        settings->set(telemetry::KEY_DISCLOSED, QStringLiteral("1"));
        settings->set(telemetry::KEY_UPDATE, QStringLiteral("1"));
        install(fetch.fn());
        build();
    }
    void TearDown() override {
        // A test that stops early may leave the fetch blocked, and the pool wait in the base
        // teardown would then hang. The readiness check is needed because setting a promise twice
        // throws.
        if (fetch.block && fetch.released.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            fetch.release.set_value();
        StartupCardTest::TearDown();
    }
    // The button is enabled again when a check ends. Waiting here runs the event loop, which lets
    // the queued result arrive.
    bool wait_idle() {
        return QTest::qWaitFor([&] { return page->_check_updates_btn->isEnabled(); }, 10000);
    }
    QPushButton* button() { return page->_check_updates_btn; }
};

TEST_F(ManualCheckTest, SwitchOffShowsTheHintAndFetchesNothing) {
    settings->set(telemetry::KEY_UPDATE, QStringLiteral("0"));
    button()->click();
    EXPECT_EQ(toast_text(), QStringLiteral("Update checks are off. Turn them on in Data & privacy to check."));
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_EQ(button()->text(), QStringLiteral("Check for updates"));
    // Gives a wrongly started fetch time to run, so that the zero below means something.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(fetch.calls, 0);
}

TEST_F(ManualCheckTest, ChecksWhileTheWindowRunsThenShowsTheNoticeAndUsesUpTheDay) {
    // Holds the fetch so that the busy state can be observed before it ends.
    fetch.block = true;
    button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetch.entered.load(); }, 10000));
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_EQ(button()->text(), QString::fromUtf8("Checking…"));
    button()->click();  // meets a disabled button
    QCoreApplication::processEvents();
    fetch.release.set_value();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(button()->text(), QStringLiteral("Check for updates"));
    EXPECT_EQ(fetch.calls, 1);
    ASSERT_NE(page->_update_notice, nullptr);
    auto* notice = qobject_cast<UpdateNoticeDialog*>(page->_update_notice.data());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->info().latest_version, QStringLiteral("99.0.0"));
    EXPECT_EQ(toast_text(), QString());
    // A completed manual check also records its time.
    EXPECT_TRUE(telemetry::Consent(settings).update_last_checked().has_value());
}

TEST_F(ManualCheckTest, EveryOtherOutcomeHasItsToast) {
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* toast;
        // Tells the undisclosed case apart from a failed fetch: both show the same toast, but the
        // former must not reach the network.
        int fetches;
    } rows[] = {
        {"same version", [&] { fetch.answer = QJsonObject{{"latest_version", app_version()}}; }, "You are up to date.", 1},
        {"fetch throws", [&] { fetch.fail = true; }, "Couldn't check for updates.", 1},
        {"bad reply", [&] { fetch.answer = QJsonObject{}; }, "Couldn't check for updates.", 1},
        {"disclosure not done", [&] { settings->set(telemetry::KEY_DISCLOSED, QStringLiteral("0")); },
         "Couldn't check for updates.", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fetch.calls = 0;
        fetch.fail = false;
        // Each row starts from a newer version on offer, so in the rows that leave the answer
        // alone, an ignored failure would open the notice and be caught.
        fetch.answer = QJsonObject{{"latest_version", "99.0.0"}};
        settings->set(telemetry::KEY_DISCLOSED, QStringLiteral("1"));
        r.arrange();
        clear_toast();
        button()->click();
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(toast_text(), QString::fromUtf8(r.toast));
        EXPECT_EQ(fetch.calls, r.fetches);
        EXPECT_EQ(page->_update_notice, nullptr);
        EXPECT_EQ(button()->text(), QStringLiteral("Check for updates"));
    }
}

TEST_F(ManualCheckTest, ThroughTheRealTransportToAClosedPortItCouldNotCheck) {
    QTcpServer probe;
    // Port 0 lets the system pick a free port; closing the probe leaves nobody listening there, so
    // the connection fails.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    telemetry::shutdown();
    install({}, {QStringLiteral("https://127.0.0.1:%1/latest.json").arg(port), LOOPBACK.crash, LOOPBACK.event});
    button()->click();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(toast_text(), QStringLiteral("Couldn't check for updates."));
}

TEST_F(ManualCheckTest, WithoutAServiceTheClickDoesNothing) {
    // The page stays as built and has to cope with the service being gone at the moment of the
    // click.
    telemetry::shutdown();
    button()->click();
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_EQ(button()->text(), QStringLiteral("Check for updates"));
    EXPECT_EQ(toast_text(), QString());
    EXPECT_EQ(fetch.calls, 0);
}

// The page and the installed service go while the fetch hangs; its late result
// reaches nothing that was freed.
TEST_F(ManualCheckTest, AFetchFinishingAfterThePageAndTheServiceWentTouchesNothing) {
    fetch.block = true;
    button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetch.entered.load(); }, 10000));
    auto* carrier = window.findChild<ManualUpdateCheckSignals*>();
    EXPECT_EQ(carrier, nullptr);  // no parent: it outlives the page
    delete page;
    page = nullptr;
    telemetry::shutdown();
    EXPECT_EQ(telemetry::instance(), nullptr);
    // Released only now, so the result is produced after both the page and the service are gone.
    fetch.release.set_value();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    // Deferred deletions are not handled by the plain call above outside a running event loop, so
    // they are flushed by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fetch.calls, 1);
    EXPECT_EQ(window.findChild<Toast*>(), nullptr);
}

}  // namespace
}  // namespace kestrovan::ui
