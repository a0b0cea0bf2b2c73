/*
 * Exercises the main window's layout, navigation, closing and telemetry boot against fake pages
 * and a telemetry service that records its calls. Pages and the optional settings store go in
 * through the window's collaborators, while the service is installed for the whole process with
 * telemetry_init() before the window is made. Boot work runs from the event loop and in the
 * background, so the boot tests first wait for a recorded call or for pending work to drain, and
 * then compare the recorded calls.
 */
#include "kestrovan/ui/shell/main_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "kestrovan/ui/dialogs/first_run_dialog.h"
#include "kestrovan/ui/dialogs/update_notice.h"
#include "kestrovan/ui/shared/deferred_page.h"
#include "kestrovan/ui/shell/shell_fakes.h"
#include "support/ui/app.h"
#include "support/ui/wait.h"

namespace kestrovan::ui {
namespace {

using test::PageRecorder;
using test::RecordingTelemetry;

// A settings store on a temporary file. Members are destroyed in reverse order, so this reference
// to the store goes before the directory is removed; tests declare the Store before the window
// that shares it, so that the window goes first.
struct Store {
    QTemporaryDir dir;
    std::shared_ptr<storage::SettingsStore> settings =
        std::make_shared<storage::SettingsStore>(dir.filePath("kestrovan.db"));
};

// The page factory keeps a pointer to the recorder, so `pages` must outlive the window. Without a
// second argument the window has no settings store.
std::unique_ptr<MainWindow> make_window(PageRecorder& pages, std::shared_ptr<storage::SettingsStore> settings = {}) {
    return std::make_unique<MainWindow>(MainWindow::Collaborators{.settings_store = std::move(settings),
                                                                  .pages = pages.factory()});
}

TEST(MainWindow, BuildsSidebarAndPageStackWithSharedBuses) {
    PageRecorder pages;
    auto w = make_window(pages);
    EXPECT_EQ(w->windowTitle(), "Kestrovan");
    EXPECT_EQ(w->minimumSize(), QSize(1366, 660));
    EXPECT_EQ(w->size(), QSize(1366, 660));
    EXPECT_EQ(w->stack()->objectName(), "pageRegion");
    EXPECT_EQ(w->stack()->count(), 4);
    EXPECT_EQ(w->current_page(), PAGE_SCAN);
    EXPECT_EQ(w->stack()->widget(PAGE_SCAN)->objectName(), "fakeScanPage");
    auto* row = qobject_cast<QHBoxLayout*>(w->centralWidget()->layout());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(row->spacing(), 0);
    EXPECT_EQ(row->itemAt(0)->widget(), w->sidebar());
    EXPECT_EQ(row->stretch(1), 1);
    ASSERT_TRUE(pages.seen);
    // These compare pointers: the pages must be given the window's own buses, as a signal sent on
    // a separate bus object would not reach the other side.
    EXPECT_EQ(pages.seen->consent_bus, w->consent_bus());
    EXPECT_EQ(pages.seen->site_bus, w->site_bus());
    EXPECT_EQ(pages.seen->reachability_bus, w->reachability_bus());
}

// The deferred parts of the pages are made once the window has painted, or
// when their page is shown before; once either way.
TEST(MainWindow, DeferredPartsAreMadeAfterTheFirstPaintOrWhenTheirPageIsShown) {
    for (const bool shown_first : {false, true}) {
        SCOPED_TRACE(shown_first ? "page shown before the paint" : "after the paint");
        int made = 0;
        PageRecorder pages;
        const PageFactory fakes = pages.factory();
        auto w = std::make_unique<MainWindow>(MainWindow::Collaborators{
            .pages = [&](const PageCollaborators& c) {
                Pages p = fakes(c);
                // The fake page has no parent yet and is about to be replaced, so nothing else
                // would delete it.
                delete p.sites;
                p.sites = new DeferredPage([&](QWidget* parent) {
                    ++made;
                    return new QWidget(parent);
                });
                return p;
            }});
        EXPECT_EQ(w->stack()->count(), 4);
        // The factory has already run, since the stack holds its four pages, but the builder
        // inside the deferred page has not.
        EXPECT_EQ(made, 0);
        if (shown_first) {
            w->show_page(PAGE_SITES);
            w->show();
            // Checked straight after show(), before the test waits for any events, so the build is
            // owed to the page being shown and not to the later pass.
            EXPECT_EQ(made, 1);
        }
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // True at once if the page was shown first. The wait for queued events that follows gives
        // a second build the chance to happen and be counted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return made > 0; }, 5000));
        ASSERT_TRUE(kestrovan::test::wait_for_queued_events());  // the pass that builds the deferred parts
        EXPECT_EQ(made, 1);
        w->show_page(PAGE_SITES);
        EXPECT_EQ(made, 1);
    }
}

TEST(MainWindow, SidebarLeadsOnTheRightUnderRightToLeft) {
    for (const char* lang : {"en", "ar"}) {
        SCOPED_TRACE(lang);
        test::ScopedLanguage language(lang);
        PageRecorder pages;
        auto w = make_window(pages);
        w->show();
        QCoreApplication::processEvents();
        const bool sidebar_right = w->sidebar()->geometry().x() > w->stack()->geometry().x();
        // One comparison covers both directions: "en" needs the sidebar on the left (false) and
        // "ar" needs it on the right (true).
        EXPECT_EQ(sidebar_right, QString(lang) == "ar");
        w->hide();
    }
}

TEST(MainWindow, NavigationFromSidebarAndFromPages) {
    PageRecorder pages;
    auto w = make_window(pages);
    // Called directly, without a click on the sidebar, so the page changes while the highlight
    // stays on "scan".
    w->_on_nav("toolkit");
    EXPECT_EQ(w->current_page(), PAGE_TOOLKIT);
    EXPECT_EQ(w->sidebar()->active(), "scan");  // the sidebar highlights itself
    // A page's request takes the other route, which moves the highlight along with the page.
    pages.seen->navigate("sites");               // "Manage Sites" on the scan page
    EXPECT_EQ(w->current_page(), PAGE_SITES);
    EXPECT_EQ(w->sidebar()->active(), "sites");
    pages.seen->navigate("scan");  // opening a site
    EXPECT_EQ(w->current_page(), PAGE_SCAN);
    EXPECT_EQ(w->sidebar()->active(), "scan");
    w->_navigate("help");
    EXPECT_EQ(w->current_page(), PAGE_SCAN);
    EXPECT_EQ(w->sidebar()->active(), "");  // no item highlighted
    w->_on_nav("settings");
    EXPECT_EQ(w->current_page(), PAGE_SETTINGS);
}

TEST(MainWindow, CloseWaitsForTheScanBeforeSavingGeometry) {
    Store store;
    PageRecorder pages;
    // The outer optional tells whether the stop ran at all, the inner one what the store held at
    // that moment. A plain optional could not tell "never called" from "nothing saved yet".
    std::optional<std::optional<QString>> saved_when_stopping;
    int waited = 0;
    pages.stop = [&](int ms) {
        waited = ms;
        saved_when_stopping = store.settings->get("window_geometry");
        // False reports that the wait ended without the scan stopping; the geometry must be saved
        // even then.
        return false;
    };
    auto w = make_window(pages, store.settings);
    w->show();
    w->close();
    EXPECT_EQ(waited, 5000);
    ASSERT_TRUE(saved_when_stopping);
    EXPECT_FALSE(*saved_when_stopping);
    const std::optional<QString> text = store.settings->get("window_geometry");
    ASSERT_TRUE(text);
    // Closing hides the window but leaves its geometry alone, so saving it again gives the same
    // bytes to compare.
    EXPECT_EQ(*text, QString::fromLatin1(w->saveGeometry().toBase64()));
}

TEST(MainWindow, CloseWithoutOrWithABrokenStoreStillCloses) {
    PageRecorder pages;
    auto bare = make_window(pages);
    bare->show();
    EXPECT_TRUE(bare->close());
    Store store;
    auto w = make_window(pages, store.settings);
    w->show();
    store.settings->close();
    // The factory's wrapper looks up `stop` when it is called, so replacing it after the window
    // was made still takes effect. This close therefore meets a closed store and a throwing page
    // together.
    pages.stop = [](int) -> bool { throw std::runtime_error("page failed"); };
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
}

TEST(MainWindow, UnreadableGeometryOpensAtTheFirstRunSize) {
    // QByteArray::fromBase64() by default skips characters outside its alphabet instead of
    // failing, so bad text can still decode to bytes that are no geometry.
    for (const QString& text : {QString("!!!not base64!!!"), QString::fromUtf8("AdnQywACAAAAAAB\u00e9"), QString("")}) {
        SCOPED_TRACE(text.toStdString());
        Store store;
        store.settings->set("window_geometry", text);
        PageRecorder pages;
        auto w = make_window(pages, store.settings);
        EXPECT_EQ(w->size(), QSize(1366, 660));
        EXPECT_EQ(*store.settings->get("window_geometry"), text);  // kept until the next close
        w->show();
        w->close();
        PageRecorder again;
        auto restored = make_window(again, store.settings);
        // restoreGeometry() returns false for bytes it cannot parse, so true here means that the
        // close replaced the bad text with usable geometry.
        EXPECT_TRUE(restored->restoreGeometry(QByteArray::fromBase64(store.settings->get("window_geometry")->toLatin1())));
    }
}

// ---- the telemetry boot ----------------------------------------------------

struct Boot {
    // Made even when it is not installed, so that a test can check that it received no calls.
    std::shared_ptr<RecordingTelemetry> service = std::make_shared<RecordingTelemetry>();
    PageRecorder pages;
    std::unique_ptr<MainWindow> window;

    explicit Boot(bool install = true) {
        // Must come before the window is made, so that the service is in place for the window's
        // whole life.
        if (install) telemetry_init(service);
        window = make_window(pages);
    }
    ~Boot() {
        // The order matters: the window goes first, then running pool work finishes, then the
        // events it queued are handled, and only then is the service removed. Otherwise late work
        // from one test could run during the next.
        window.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        telemetry_init(nullptr);
    }
    // Shows the window and returns once the boot it queues at its exposure
    // (or none, on a later show) has run.
    void show_and_settle() {
        window->show();
        // A minimized window need not become exposed, so waiting for it could run into the
        // time-out.
        if (!window->isMinimized()) EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(kestrovan::test::wait_for_queued_events());
    }
    // Matches a whole recorded entry, arguments included: "set_enabled" alone would not match
    // "set_enabled update 1". Events are processed while it waits, and the result is false after 5
    // s.
    bool wait_for(const QString& call) {
        return QTest::qWaitFor([&] { return service->calls().contains(call); }, 5000);
    }
    // Looks only at the window's direct children, so a dialog nested inside a page is not found;
    // null if there is none.
    template <typename T> T* overlay() const { return window->findChild<T*>(QString(), Qt::FindDirectChildrenOnly); }
};

TEST(MainWindowBoot, WithoutAServiceNothingHappens) {
    Boot boot(/*install=*/false);
    boot.show_and_settle();
    EXPECT_TRUE(boot.service->calls().isEmpty());
    EXPECT_FALSE(boot.overlay<FirstRunDialog>());
}

TEST(MainWindowBoot, RunsOncePerWindowAfterTheFirstShow) {
    Boot boot;
    EXPECT_TRUE(boot.service->calls().isEmpty());  // nothing before the first show
    boot.show_and_settle();
    ASSERT_TRUE(boot.wait_for("check_for_updates"));
    boot.window->hide();
    boot.show_and_settle();
    boot.window->showMinimized();
    boot.show_and_settle();
    // Drains pool work and its queued results before the exact comparison, so that calls from a
    // second boot would show up in the list.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(boot.service->calls(),
              (QStringList{"should_show_disclosure", "run_startup_tasks", "check_for_updates"}));
}

// What the boot had done when the window's first paint event arrived.
class FirstPaintSeen final : public QObject {
public:
    // Has to be created before the window is shown, or the first paint is missed. It keeps a
    // pointer and a reference, so the window and the service must outlive it.
    FirstPaintSeen(QWidget* window, const RecordingTelemetry& service) : _window(window), _service(service) {
        window->installEventFilter(this);
    }
    // Stays empty until a paint arrives, which keeps "no paint seen" apart from "painted with no
    // calls made".
    std::optional<QStringList> calls;
    bool dialog = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !calls) {
            calls = _service.calls();
            dialog = _window->findChild<FirstRunDialog*>() != nullptr;
        }
        // Only observes: false lets the event go on to the window.
        return false;
    }

private:
    QWidget* _window;
    const RecordingTelemetry& _service;
};

TEST(MainWindowBoot, StartsOnlyAfterTheFirstPaint) {
    for (const bool due : {false, true}) {
        SCOPED_TRACE(due);
        Boot boot;
        boot.service->disclosure_due = due;
        FirstPaintSeen seen(boot.window.get(), *boot.service);
        boot.show_and_settle();
        ASSERT_TRUE(boot.wait_for("should_show_disclosure"));
        ASSERT_TRUE(seen.calls.has_value());
        EXPECT_EQ(seen.calls->join(", ").toStdString(), "");
        EXPECT_FALSE(seen.dialog);
        // Checks both cases: the dialog must be there when the disclosure is due and absent when
        // it is not.
        EXPECT_EQ(boot.overlay<FirstRunDialog>() != nullptr, due);
    }
}

TEST(MainWindowBoot, CompletedDisclosureStoresSwitchesThenMarksThenChecks) {
    Boot boot;
    boot.service->disclosure_due = true;
    // Off by default in the fake, so the "set_enabled analytics 1" expected below shows that the
    // dialog started from the service's answer.
    boot.service->enabled["analytics"] = true;
    boot.show_and_settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boot.overlay<FirstRunDialog>() != nullptr; }, 10000));
    auto* dialog = boot.overlay<FirstRunDialog>();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(boot.window->boot_dialog(), dialog);
    // Escape completes the disclosure rather than cancelling it: the switches are still stored and
    // the mark is still set.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(boot.wait_for("check_for_updates"));
    EXPECT_EQ(boot.service->calls(),
              (QStringList{"should_show_disclosure", "is_enabled update", "is_enabled crash", "is_enabled analytics",
                           "set_enabled update 1", "set_enabled crash 1", "set_enabled analytics 1",
                           "mark_disclosure_completed", "run_startup_tasks", "check_for_updates"}));
    // Runs pending deleteLater() calls now, as ordinary event processing may leave them for later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(boot.overlay<FirstRunDialog>());  // closed and deleted
}

TEST(MainWindowBoot, WindowClosedDuringTheDisclosureStoresNothing) {
    Boot boot;
    boot.service->disclosure_due = true;
    boot.show_and_settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boot.overlay<FirstRunDialog>() != nullptr; }, 10000));
    boot.window->close();
    // The counts of zero mean something only once background work has had time to finish.
    ASSERT_TRUE(kestrovan::test::wait_for_background_work(2));
    EXPECT_EQ(boot.service->count("set_enabled"), 0);
    EXPECT_EQ(boot.service->count("mark_disclosure_completed"), 0);
    EXPECT_EQ(boot.service->count("run_startup_tasks"), 0);
    EXPECT_EQ(boot.service->count("check_for_updates"), 0);
}

TEST(MainWindowBoot, UpdateFoundShowsTheNoticeOnlyWhileVisible) {
    const telemetry::UpdateInfo info{"9.9.9", "https://example.invalid/d", "notes", "2026-01-01", false};
    {
        Boot boot;
        boot.service->update = info;
        boot.show_and_settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return boot.overlay<UpdateNoticeDialog>() != nullptr; }, 5000));
        // The dialog must carry the very details that the service returned.
        EXPECT_EQ(boot.overlay<UpdateNoticeDialog>()->info(), info);
        EXPECT_EQ(boot.window->boot_dialog(), boot.overlay<UpdateNoticeDialog>());
    }
    {
        Boot boot;
        boot.service->update = info;
        boot.window->show();
        boot.window->hide();  // before the boot runs from the event loop
        // Hiding the window does not stop the check; only the notice is held back.
        ASSERT_TRUE(boot.wait_for("check_for_updates"));
        ASSERT_TRUE(kestrovan::test::wait_for_background_work());  // the check's answer was handled
        EXPECT_FALSE(boot.overlay<UpdateNoticeDialog>());
    }
    {
        Boot boot;
        boot.service->update = info;
        // An update is set as well, but the fake throws before returning it, so no notice may
        // appear.
        boot.service->check_throws = true;
        boot.show_and_settle();
        ASSERT_TRUE(boot.wait_for("check_for_updates"));
        ASSERT_TRUE(kestrovan::test::wait_for_background_work());  // the check's answer was handled
        EXPECT_FALSE(boot.overlay<UpdateNoticeDialog>());
    }
}

TEST(MainWindowBoot, ResultForAWindowThatIsGoneIsDropped) {
    auto service = std::make_shared<RecordingTelemetry>();
    service->update = telemetry::UpdateInfo{"9.9.9", "", "", "", false};
    PageRecorder pages;
    auto w = make_window(pages);
    // Given the window while it still exists; the reset below then leaves the worker with a result
    // and nowhere to deliver it.
    UpdateCheckWorker worker(service, w.get());
    w.reset();
    // Called directly, so the check runs on the test's own thread and has finished when this
    // returns.
    worker.run();
    ASSERT_TRUE(kestrovan::test::wait_for_queued_events());  // the queued call finds no window and does nothing
    EXPECT_EQ(service->calls(), QStringList{"check_for_updates"});
}

}  // namespace
}  // namespace kestrovan::ui
