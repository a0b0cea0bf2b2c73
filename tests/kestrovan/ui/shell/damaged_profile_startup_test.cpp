// The real start-up over damaged or failing profiles: every stored value that
// cannot be read leaves its screen in its empty or default state and says so
// once, a damaged file reaches the damaged-data prompt, a failed save is said,
// and the file afterwards holds exactly what it held before.
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <sqlite3.h>

#include "kestrovan/storage/label_store.h"
#include "kestrovan/storage/settings_store.h"
#include "kestrovan/storage/site_store.h"
#include "kestrovan/ui/drawer/device_drawer.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/scan_page.h"
#include "kestrovan/ui/settings/settings_page.h"
#include "kestrovan/ui/shell/sidebar.h"
#include "kestrovan/ui/shell/startup.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/shared/widgets.h"
#include "../../storage/storage_test_util.h"
#include "../scan/scan_page_fixture.h"
#include "support/scoped_env.h"
#include "support/ui/scripted_scan.h"
#include "support/ui/wait.h"

namespace kestrovan::ui {
namespace {

using storage::testing::RawDb;

// M1 is the one device that also gets a label, so the tests can check through it that labels still
// reach the scan table. The device rows are compared with these strings as they stand, colons and
// capitals included.
const QString M1 = QStringLiteral("AA:00:00:00:00:01");
const QString M2 = QStringLiteral("AA:00:00:00:00:02");
const QString M3 = QStringLiteral("AA:00:00:00:00:03");
// Two spaces and a down-pointing triangle, three characters in all. look_at() cuts that many off
// the end of each selector's text without checking what they are, so "Villa" plus this tail reads
// as "Villa". A change to the selector's ending has to be made here too.
const QString SELECTOR_TAIL = QStringLiteral("  \u25BE");

// Every row of every table as text with its storage class; the window's own
// geometry record, which closing the window writes, is left out.
std::vector<std::string> dump(const QString& db) {
    std::vector<std::string> out;
    RawDb raw(db);
    // A table that is not in this list is not compared, so a change to its rows would go unseen by
    // the tests.
    for (const char* table : {"app_settings", "device_labels", "sites", "site_snapshots", "snapshot_devices"}) {
        sqlite3_stmt* st = nullptr;
        // The order by rowid makes two dumps of the same rows equal as vectors; SQL promises no
        // order without it.
        const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
        if (sqlite3_prepare_v2(raw.handle(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            // A missing table holds no rows; the stores make it again, empty.
            const std::string error = sqlite3_errmsg(raw.handle());
            // Any other error becomes a line of the dump, so a table that turns unreadable between
            // two dumps makes them differ. After a failed prepare the statement is null, so
            // skipping the finalize below leaks nothing.
            if (error.rfind("no such table", 0) != 0) out.push_back(std::string(table) + ": " + error);
            continue;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row = table;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                // The storage class keeps apart values that look alike as text: a real NULL is
                // written as "5:NULL", the four-letter text as "3:NULL". Without it a value
                // rewritten in another type could pass as unchanged.
                row += "|" + std::to_string(sqlite3_column_type(st, c)) + ":" + (text ? text : "NULL");
            }
            // The 3 is SQLite's text class, so this matches the row whose first column is the key
            // window_geometry. start() closes the window after each run, and without this
            // exception that would make the dumps differ.
            if (row.rfind("app_settings|3:window_geometry", 0) != 0) out.push_back(std::move(row));
        }
        sqlite3_finalize(st);
    }
    return out;
}

// A file that cannot be opened gives an empty array, the same as an empty file, and does not fail
// the test by itself.
QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A profile the program made: "Villa" (current, a snapshot of three devices),
// "Loft" (no snapshot) and one label.
struct Profile {
    QString db;
    std::int64_t villa = 0;
    std::int64_t loft = 0;

    // The three stores are locals, so they are gone when the constructor ends. The statements a
    // test then runs through sql() and the started program each use connections of their own.
    explicit Profile(const QString& path) : db(path) {
        storage::SiteStore sites(db);
        storage::LabelStore labels(db);
        storage::SettingsStore settings(db);
        villa = sites.create(QStringLiteral("Villa"), QStringLiteral("10.77.0.0/24")).id;
        loft = sites.create(QStringLiteral("Loft"), QStringLiteral("10.78.0.0/24")).id;
        // The cases damage the current site with an UPDATE on its key, which changes nothing
        // unless a row is already there. Making Villa current also gives the undamaged start a
        // site with rows to show.
        sites.set_current(villa);
        std::vector<DeviceEntry> devices;
        devices.emplace_back(QStringLiteral("online"), QStringLiteral("10.77.0.2"), M1, QStringLiteral("Acme"),
                             QStringLiteral("rack"), 1.5);
        devices.emplace_back(QStringLiteral("warning"), QStringLiteral("10.77.0.3"), M2, QStringLiteral("Acme"),
                             QStringLiteral("cam"), 250.0);
        // The offline device has no latency, so the snapshot also holds a row with a missing value
        // that is no damage: undamaged profiles are expected to show all three rows.
        devices.emplace_back(QStringLiteral("offline"), QStringLiteral("10.77.0.4"), M3, QStringLiteral("Acme"),
                             QStringLiteral("door"), std::nullopt);
        devices[0].ports = {80, 443};
        sites.save_snapshot(villa, QStringLiteral("10.77.0.0/24"), devices, QStringLiteral("2026-01-01T06:27:55+00:00"));
        labels.set(M1, QStringLiteral("Rack"));
        // 1500 is chosen to differ from the 1000 that the tests expect once the time-out cannot be
        // read. With 1000 stored, a fallback to the default could not be told from a successful
        // read.
        settings.set(storage::SCAN_TIMEOUT_MS, QStringLiteral("1500"));
    }
    // Each call opens the file, runs one statement and closes it again, so no connection of the
    // test stays open while the program starts.
    void sql(const std::string& statement) const { RawDb(db).exec(statement); }
};

// What the started window showed, read before it closed.
struct Seen {
    // The defaults stand for "not read". Since 0 is a real row count that some cases expect, the
    // counts start at -1, and shown stays false when the window was gone or hidden before
    // look_at() could run.
    bool shown = false;
    QString selector;
    QString subnet;
    int page_state = -1;
    int rows = -1;
    bool banner = false;
    QString label_of_m1;
    QString toast;
    QString timeout;
    bool quick_ports = false;
    bool launch = false;
    QString range;
    QString language;
    QString last_scan_text;
    QString strip_scan;
};

// Declared ahead because Action names it in its signature; a reference needs no complete type.
struct StartedRun;
using Action = std::function<void(StartedRun&, MainWindow&)>;

struct StartedRun {
    // Stays at -1 until the program's run returns, so a 0 in the tests comes from the program.
    int code = -1;
    // Counts the damaged-data prompts alone; any other prompt fails the test at once, see start().
    int prompts = 0;
    Seen seen;
};

// A missing toast and a hidden one both give an empty string, which is what the cases that expect
// no notice compare with.
QString toast_text(QWidget& window) {
    auto* toast = window.findChild<Toast*>();
    return toast && toast->isVisible() ? toast->label()->text() : QString();
}

// Finds the pages by type in the window's tree. A page that is not there leaves its fields at
// their defaults, so the comparison in the test fails where a null pointer would have crashed.
Seen look_at(MainWindow& window) {
    Seen s;
    s.shown = window.isVisible();
    auto* scan = window.findChild<ScanPage*>();
    if (scan) {
        s.selector = scan->_site_selector->text().chopped(SELECTOR_TAIL.size());
        s.subnet = scan->_subnet_selector->text().chopped(SELECTOR_TAIL.size());
        s.page_state = scan->_stack->currentIndex();
        s.rows = scan->_model->rowCount();
        s.banner = scan->_last_scan_banner->isVisible();
        s.last_scan_text = scan->_last_scan_text->text();
        s.strip_scan = scan->_status_scan->text();
        // Stays empty when no row has this address or its label was not applied.
        for (const DeviceRef& d : scan->_model->all_devices())
            if (d->mac == M1) s.label_of_m1 = d->label;
    }
    if (auto* settings = window.findChild<SettingsPage*>()) {
        s.timeout = settings->_timeout_input->text();
        s.quick_ports = settings->_ports_toggle->isChecked();
        s.launch = settings->_launch_toggle->isChecked();
        s.range = settings->_range_input->text();
        // The chosen language is marked by the button's object name, and the map's key is its
        // code, such as "en". With no button marked the language stays empty and matches no
        // expected code.
        for (auto it = settings->_lang_buttons.constBegin(); it != settings->_lang_buttons.constEnd(); ++it)
            if (it.value()->objectName() == QLatin1String("langButtonSelected")) s.language = it.key();
    }
    s.toast = toast_text(window);
    return s;
}

// The program's own start-up with the real stores, pages and integrity
// check; only the process identity, the interface language and theme, the
// telemetry and the event loop are the test's. The damaged-data prompt
// answers Quit.
// `before_window` may change the stores the window is built on.
using StoreHook = std::function<void(MainWindow::Collaborators&)>;

StartedRun start(const Action& while_shown = {}, const StoreHook& before_window = {},
                 const QString& answer = QStringLiteral("quit")) {
    StartedRun run;
    // Atomic because the check may run off the main thread, while the exec replacement below polls
    // the count from the event loop.
    std::atomic<int> checks{0};
    // Becomes null by itself when the window is deleted, so both the waiting below and the final
    // delete can tell whether it still exists.
    QPointer<MainWindow> window;
    // Starts from the real dependencies and replaces some of them, so a dependency added later
    // runs for real here until it is overridden.
    StartupDeps d = default_startup_deps();
    d.claim_app_mutex = [] {};
    d.set_app_identity = [] {};
    // Hands out the application the tests already run in, since Qt allows one per process.
    d.make_application = [](const QString&) { return qApp; };
    d.install_language = [](QApplication*, const std::optional<QString>&) {};
    d.apply_theme = [] {};
    d.make_telemetry = [](std::shared_ptr<storage::SettingsStore>) { return std::shared_ptr<TelemetryPort>(); };
    d.make_window = [&](MainWindow::Collaborators c) {
        // This is the moment between opening the stores and building the pages. A store closed
        // here was opened normally and fails at the first read a page makes.
        if (before_window) before_window(c);
        window = new MainWindow(std::move(c));
        return window.data();
    };
    d.check_profile = [&checks](const QString& path) {
        auto finding = storage::quick_check_db(path);
        // Counted after the check has returned, so a count above 0 means the finding exists.
        // Counting first would let the wait below end while the file is still being read.
        ++checks;
        return finding;
    };
    // The replacement covers the questions and not the recovery: the real recovery runs with an
    // object that answers at once where the user would be asked.
    d.recover_damaged_profile = [&run, answer](const QString& path) {
        struct Answer final : ProfilePrompts {
            int* count;
            QString answer;
            Answer(int* c, QString a) : count(c), answer(std::move(a)) {}
            // The comma expression counts the prompt first and then returns the chosen answer, so
            // the number of prompts is right whichever answer is given.
            QString prompt_corrupt_db(const QString&) override { return (++*count, answer); }
            void prompt_unrecoverable(const QString&, bool) override { ADD_FAILURE() << "unrecoverable prompt"; }
            void prompt_in_use(const QString&) override { ADD_FAILURE() << "in-use prompt"; }
            void prompt_file_unusable(const QString&, storage::FileFault) override { ADD_FAILURE() << "file prompt"; }
        } prompts(&run.prompts, answer);
        return _recover_damaged_profile(prompts, path);
    };
    d.exec = [&](QApplication*) {
        // The first paint, the check after it, its finding's report and the
        // handler that report queues, and the notices of the deferred parts.
        EXPECT_TRUE(QTest::qWaitFor([&] { return checks.load() > 0 || !window; }, 10000));
        EXPECT_TRUE(kestrovan::test::wait_for_background_work(3));
        // When the damaged-data prompt has closed the window this block is skipped. Seen then
        // keeps its defaults, which is how the tests see that no window stayed up.
        if (window && window->isVisible()) {
            // Read before the action runs, so Seen describes the start alone; what an action
            // causes has to be collected by the action itself.
            run.seen = look_at(*window);
            if (while_shown) while_shown(run, *window);
            window->close();
        }
        return 0;
    };
    d.telemetry_shutdown = [] {};
    d.shutdown_scan_backends = [] {};
    // The replacements above refer to locals of this function, which works because this call
    // returns before they go out of scope.
    run.code = ui::run({QStringLiteral("kestrovan")}, d);
    // The window has no parent, so it is deleted here. If it was deleted earlier, the pointer is
    // null and the delete does nothing.
    delete window.data();
    return run;
}

class DamagedProfileStartup : public ScanPageFixture {
protected:
    // The test writes its profile to the same place where the started program looks for it, inside
    // the fixture's temporary folder.
    QString db_path() const { return tmp.filePath(QStringLiteral("Kestrovan/kestrovan.db")); }
};

// Not the same as 0: a case with 0 rows expects the table view and the last-scan banner, one with
// NO_ROWS expects the empty view and no banner.
constexpr int NO_ROWS = -1;

TEST_F(DamagedProfileStartup, EveryDamagedValueOpensTheWindowSaysWhatItCouldNotReadAndChangesNothing) {
    // Expected both for text that is no id and for ids that match no site. For example 2^70 is
    // beyond 64 bits and cannot be held, while 2^63-1 is the largest that fits and simply names
    // nothing.
    const QString current_unreadable = QStringLiteral("The current site could not be read; no site is selected.");
    // One unreadable row costs that row alone: of three devices two stay and this is said. The
    // oversized host name is built in SQL, where 524288 zero bytes give 1048576 hex digits, each
    // replaced by an x.
    const QString rows_unreadable = QStringLiteral("Some devices of the last scan of this site could not be read.");
    const QString settings_unreadable = QStringLiteral("Some settings could not be read; the defaults are used.");
    // Villa's snapshot saved with its count, as a completed scan saves it, then `sql`.
    const auto counted_then = [](std::string sql) {
        return [sql](Profile& p) {
            // The count is what tells a loss from an empty scan: with 3 recorded and no row left,
            // devices must be missing. It is written before the damage, so the statement that
            // follows works on a complete snapshot.
            p.sql("UPDATE sites SET last_device_count = 3 WHERE id = " + std::to_string(p.villa));
            p.sql(sql);
        };
    };
    const QString time_unreadable = QStringLiteral("The time of the last scan of this site could not be read.");
    // The time is shown in two places, the banner and the status strip, and both have to admit
    // that it is unknown. The banner still names the subnet, as only the time was damaged.
    const auto unknown_time = [](const Seen& s) {
        EXPECT_EQ(s.last_scan_text, QStringLiteral("Last scan \u00B7 unknown time \u00B7 10.77.0.0/24 \u2014 not live. Run a scan to refresh."));
        EXPECT_EQ(s.strip_scan, QStringLiteral("Last scan: unknown time"));
    };
    const struct Case {
        const char* name;
        std::function<void(Profile&)> damage;
        QString selector;    // the site the scan page names
        int rows;            // its table rows; NO_ROWS: the empty view
        // An empty text here means silence is expected, not that the toast goes unchecked.
        QString toast;       // said once, or nothing
        std::function<void(const Seen&)> more = {};
    } cases[] = {
        {"current site id abc", [](Profile& p) { p.sql("UPDATE app_settings SET value = 'abc' WHERE key = 'current_site_id'"); },
         "Default site", NO_ROWS, current_unreadable},
        {"current site id empty", [](Profile& p) { p.sql("UPDATE app_settings SET value = '' WHERE key = 'current_site_id'"); },
         "Default site", NO_ROWS, current_unreadable},
        {"current site id 2^70",
         [](Profile& p) { p.sql("UPDATE app_settings SET value = '1180591620717411303424' WHERE key = 'current_site_id'"); },
         "Default site", NO_ROWS, current_unreadable},
        // A current site id that names no site.
        {"current site id -1", [](Profile& p) { p.sql("UPDATE app_settings SET value = '-1' WHERE key = 'current_site_id'"); },
         "Default site", NO_ROWS, current_unreadable},
        {"current site id 999", [](Profile& p) { p.sql("UPDATE app_settings SET value = '999' WHERE key = 'current_site_id'"); },
         "Default site", NO_ROWS, current_unreadable},
        {"current site id 2^63-1",
         [](Profile& p) { p.sql("UPDATE app_settings SET value = '9223372036854775807' WHERE key = 'current_site_id'"); },
         "Default site", NO_ROWS, current_unreadable},
        {"current site id of a deleted site",
         [](Profile& p) {
             storage::SiteStore sites(p.db);
             const auto gone = sites.create(QStringLiteral("Gone"), QStringLiteral("10.79.0.0/24")).id;
             sites.delete_(gone);
             // Written after the deletion, so the stored id is the deleted site's whatever delete_
             // itself does to the current site.
             p.sql("UPDATE app_settings SET value = '" + std::to_string(gone) + "' WHERE key = 'current_site_id'");
         },
         "Default site", NO_ROWS, current_unreadable},
        // Snapshot rows lost from a scan saved with its count.
        {"snapshot device table gone", counted_then("DROP TABLE snapshot_devices"), "Villa", 0, rows_unreadable},
        {"snapshot device rows gone", counted_then("DELETE FROM snapshot_devices"), "Villa", 0, rows_unreadable},
        {"one snapshot row gone", [](Profile& p) { p.sql("DELETE FROM snapshot_devices WHERE seq = 1"); }, "Villa", 2,
         rows_unreadable},
        {"snapshot row with ports 80,x", [](Profile& p) { p.sql("UPDATE snapshot_devices SET ports = '80,x' WHERE seq = 1"); },
         "Villa", 2, rows_unreadable},
        {"snapshot row with a NULL IP", [](Profile& p) { p.sql("UPDATE snapshot_devices SET ip = NULL WHERE seq = 1"); },
         "Villa", 3, ""},
        {"snapshot row with a 1 MB host name",
         [](Profile& p) { p.sql("UPDATE snapshot_devices SET hostname = replace(hex(zeroblob(524288)), '0', 'x') WHERE seq = 1"); },
         "Villa", 2, rows_unreadable},
        {"snapshot row with a status outside the four",
         [](Profile& p) { p.sql("UPDATE snapshot_devices SET status = 'rebooting' WHERE seq = 2"); }, "Villa", 2,
         rows_unreadable},
        {"label row with a malformed MAC",
         [](Profile& p) { p.sql("INSERT INTO device_labels VALUES ('zz:not:a:mac', 'Spare', '2026-01-01T00:00:00+00:00')"); },
         "Villa", 3, "", [](const Seen& s) { EXPECT_EQ(s.label_of_m1, QStringLiteral("Rack")); }},
        {"time-out as text", [](Profile& p) { p.sql("UPDATE app_settings SET value = 'abc' WHERE key = 'scan.timeout_ms'"); },
         "Villa", 3, "", [](const Seen& s) { EXPECT_EQ(s.timeout, QStringLiteral("1000")); }},
        {"time-out as JSON",
         [](Profile& p) { p.sql("UPDATE app_settings SET value = '{\"ms\": 500}' WHERE key = 'scan.timeout_ms'"); }, "Villa",
         3, "", [](const Seen& s) { EXPECT_EQ(s.timeout, QStringLiteral("1000")); }},
        {"quick ports as text", [](Profile& p) { p.sql("INSERT INTO app_settings VALUES ('scan.quick_ports', 'yes')"); },
         "Villa", 3, "", [](const Seen& s) { EXPECT_TRUE(s.quick_ports); }},
        {"quick ports as a number", [](Profile& p) { p.sql("INSERT INTO app_settings VALUES ('scan.quick_ports', 2)"); },
         "Villa", 3, "", [](const Seen& s) { EXPECT_TRUE(s.quick_ports); }},
        {"launch at logon as JSON",
         [](Profile& p) { p.sql("INSERT INTO app_settings VALUES ('startup.launch', '{\"on\": true}')"); }, "Villa", 3, "",
         [](const Seen& s) { EXPECT_FALSE(s.launch); }},
        {"language as a number", [](Profile& p) { p.sql("INSERT INTO app_settings VALUES ('ui.language', 42)"); }, "Villa",
         3, "", [](const Seen& s) { EXPECT_EQ(s.language, QStringLiteral("en")); }},
        {"language as JSON", [](Profile& p) { p.sql("INSERT INTO app_settings VALUES ('ui.language', '{\"lang\": \"fr\"}')"); },
         "Villa", 3, "", [](const Seen& s) { EXPECT_EQ(s.language, QStringLiteral("en")); }},
        {"subnet as a number", [](Profile& p) { p.sql("INSERT INTO app_settings VALUES ('scan.subnet', 42)"); }, "Villa", 3,
         "",
         [](const Seen& s) {
             EXPECT_EQ(s.range, QStringLiteral("42"));  // shown as stored, as any typed text
             EXPECT_EQ(s.subnet, QStringLiteral("10.20.0.0/24"));  // a scan takes the detected one
         }},
        {"subnet as JSON", [](Profile& p) { p.sql("INSERT INTO app_settings VALUES ('scan.subnet', '[\"10.0.0.0/24\"]')"); },
         "Villa", 3, "", [](const Seen& s) { EXPECT_EQ(s.subnet, QStringLiteral("10.20.0.0/24")); }},
        // The snapshot's time unreadable: its rows, an unknown time, said once.
        {"snapshot time as text", [](Profile& p) { p.sql("UPDATE site_snapshots SET scanned_at = 'last Tuesday'"); },
         "Villa", 3, time_unreadable, unknown_time},
        {"snapshot time as invalid UTF-8",
         [](Profile& p) { p.sql("UPDATE site_snapshots SET scanned_at = CAST(X'C3FFFE28' AS TEXT)"); }, "Villa", 3,
         time_unreadable, unknown_time},
        {"snapshot time as a blob", [](Profile& p) { p.sql("UPDATE site_snapshots SET scanned_at = X'FFFE0041'"); },
         "Villa", 3, time_unreadable, unknown_time},
        {"snapshot time empty", [](Profile& p) { p.sql("UPDATE site_snapshots SET scanned_at = ''"); }, "Villa", 3,
         time_unreadable, unknown_time},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh file; otherwise the sites, labels and damage of the case before
        // would still be in it.
        QFile::remove(db_path());
        Profile profile(db_path());
        c.damage(profile);
        // Taken after the damage and before the start, so the later comparison asks that the
        // damaged value itself survives, not that the profile is whole again.
        const std::vector<std::string> before = dump(db_path());

        const StartedRun run = start();
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.prompts, 0);
        EXPECT_TRUE(run.seen.shown);
        EXPECT_EQ(run.seen.selector, c.selector);
        if (c.rows == NO_ROWS) {
            EXPECT_EQ(run.seen.page_state, STATE_EMPTY);
            EXPECT_FALSE(run.seen.banner);
        } else {
            EXPECT_EQ(run.seen.page_state, STATE_TABLE);
            EXPECT_EQ(run.seen.rows, c.rows);
            EXPECT_TRUE(run.seen.banner);
        }
        // Compared as a whole, so a second notice joined to the expected one fails the case as
        // well.
        EXPECT_EQ(run.seen.toast, c.toast);
        if (c.more) c.more(run.seen);

        // Nothing lost, nothing repaired: the damaged value is still there.
        EXPECT_EQ(dump(db_path()), before);
        // The dump compares rows only; this asks SQLite whether the structure around them, such as
        // pages and indexes, is still sound.
        EXPECT_EQ(RawDb(db_path()).scalar("PRAGMA integrity_check"), "ok");
        storage::SiteStore sites(db_path());
        // Both Villa and Loft must still be listed. The stores are opened here after the dump was
        // compared, so nothing they write on opening can disturb that comparison.
        EXPECT_EQ(sites.list_sites().size(), 2u);
        EXPECT_EQ(storage::LabelStore(db_path()).get(M1), QStringLiteral("Rack"));
        // A backup file would mean that the damaged-file recovery ran, although one bad value is
        // no reason to replace the profile.
        EXPECT_TRUE(QDir(tmp.filePath(QStringLiteral("Kestrovan")))
                        .entryList({QStringLiteral("*.corrupt-*")}, QDir::Files)
                        .isEmpty());
    }
}

TEST_F(DamagedProfileStartup, ASettingsStoreFailingWhileThePagesAreBuiltLeavesTheDefaultsAndSaysSo) {
    Profile profile(db_path());
    const std::vector<std::string> before = dump(db_path());
    // Every read of the settings now raises.
    const StartedRun run = start({}, [](MainWindow::Collaborators& c) { c.settings_store->close(); });
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.seen.shown);
    EXPECT_EQ(run.seen.toast, QStringLiteral("Some settings could not be read; the defaults are used."));
    // The file holds 1500, so 1000 shows that the page fell back to the default.
    EXPECT_EQ(run.seen.timeout, QStringLiteral("1000"));
    EXPECT_TRUE(run.seen.quick_ports);
    // The other stores stay open, so the failing settings must not cost the site or its three
    // rows.
    EXPECT_EQ(run.seen.selector, QStringLiteral("Villa"));
    EXPECT_EQ(run.seen.rows, 3);
    EXPECT_EQ(dump(db_path()), before);
}

TEST_F(DamagedProfileStartup, ASiteStoreFailingWhileThePagesAreBuiltLeavesThemEmptyAndSaysSo) {
    Profile profile(db_path());
    const std::vector<std::string> before = dump(db_path());
    // The hint on the sites page is not part of Seen, so the action copies it out while the window
    // is still up. If no such label exists it stays empty and the comparison below fails.
    QString sites_hint;
    const StartedRun run = start(
        [&](StartedRun&, MainWindow& window) {
            if (auto* hint = window.findChild<QLabel*>(QStringLiteral("sitesUnreadableHint"))) sites_hint = hint->text();
        },
        [](MainWindow::Collaborators& c) { c.site_store->close(); });
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.seen.shown);
    EXPECT_EQ(run.seen.selector, QStringLiteral("Default site"));
    EXPECT_EQ(run.seen.page_state, STATE_EMPTY);
    // Two reads fail, that of the sites and that of the snapshot, and both are said in one toast,
    // in this order.
    EXPECT_EQ(run.seen.toast,
              QStringLiteral("The sites could not be read. The last scan of this site could not be read."));
    EXPECT_EQ(sites_hint, QStringLiteral("The sites could not be read."));
    EXPECT_EQ(dump(db_path()), before);
}

// The first page holds the file header and the start of the schema, so the file still opens and
// the damage shows up when a table is read. The function returns void because the ASSERT macros
// need that; a failed one leaves this helper, not the calling test.
void overwrite_pages_after_the_first(const QString& db) {
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 page = 4096;
    // Makes sure that more than one page follows the first, so that tables really are hit.
    ASSERT_GT(f.size(), 2 * page);
    f.seek(page);
    // Keeps the file's length: in a file of 32768 bytes the last 28672 are replaced. No b-tree
    // page of SQLite may begin with the byte 0xAB, so each such page fails as soon as it is read.
    f.write(QByteArray(static_cast<int>(f.size() - page), '\xAB'));
}

TEST_F(DamagedProfileStartup, DamageFoundAfterTheOpenReachesTheDamagedDataPromptAndQuitChangesNoByte) {
    const struct Case {
        const char* name;
        std::function<void(const QString& db)> damage;
    } cases[] = {
        {"pages after the schema page overwritten", overwrite_pages_after_the_first},
        {"file truncated off a page boundary",
         [](const QString& db) {
             QFile f(db);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // 1500 is no multiple of the 4096-byte page, so the file ends inside a page: 12288
             // bytes become 10788, two whole pages and 2596 bytes of a third.
             ASSERT_TRUE(f.resize(f.size() - 1500));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(db_path());
        Profile profile(db_path());
        c.damage(db_path());
        // Read after the damage, as the reference for both runs: Quit must leave these bytes in
        // place, and Reset must carry them into the backup.
        const QByteArray before = file_bytes(db_path());

        const StartedRun run = start();
        EXPECT_EQ(run.prompts, 1);
        EXPECT_EQ(run.code, 0);
        EXPECT_FALSE(run.seen.shown);
        EXPECT_EQ(file_bytes(db_path()), before);
        EXPECT_TRUE(QDir(tmp.filePath(QStringLiteral("Kestrovan")))
                        .entryList({QStringLiteral("*.corrupt-*")}, QDir::Files)
                        .isEmpty());

        // Reset keeps the damaged file as its dated backup and opens empty.
        const StartedRun reset = start({}, {}, QStringLiteral("reset"));
        EXPECT_EQ(reset.prompts, 1);
        EXPECT_EQ(reset.code, 0);
        EXPECT_TRUE(reset.seen.shown);
        EXPECT_EQ(reset.seen.selector, QStringLiteral("Default site"));
        EXPECT_EQ(reset.seen.page_state, STATE_EMPTY);
        const QStringList backups = QDir(tmp.filePath(QStringLiteral("Kestrovan")))
                                        .entryList({QStringLiteral("kestrovan.db.corrupt-*")}, QDir::Files);
        // Exactly one backup must exist; on failure the names found are printed.
        ASSERT_EQ(backups.size(), 1) << backups.join(' ').toStdString();
        EXPECT_EQ(file_bytes(tmp.filePath(QStringLiteral("Kestrovan/") + backups[0])), before);
        EXPECT_TRUE(storage::SiteStore(db_path()).list_sites().empty());
        // Removes the backups before the next case, whose check that Quit makes none would
        // otherwise find this one.
        for (const QString& name : QDir(tmp.filePath(QStringLiteral("Kestrovan"))).entryList(QDir::Files))
            if (name.contains(QLatin1String(".corrupt-"))) QFile::remove(tmp.filePath(QStringLiteral("Kestrovan/") + name));
    }
}

// Pages after the schema page overwritten under the running program, then
// one write of another program, so that every connection reads the file anew
// (a connection keeps its pages while nothing else writes). Nothing is left in
// the log: the bytes on disk are what the program finds from now on.
void damage_under_the_window(const QString& db) {
    overwrite_pages_after_the_first(db);
    RawDb raw(db);
    // The user version is stored in the header on the intact first page, so this write succeeds
    // without touching the overwritten pages.
    raw.exec("PRAGMA user_version = 7");
    // Copies the log into the database file and empties it, so the bytes the test reads next are
    // complete and can be compared after Quit.
    raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

TEST_F(DamagedProfileStartup, AStoreFailingAfterTheWindowIsUpReachesThePromptOnceOrIsSaidInOneLine) {
    const QString closed = QStringLiteral("This action failed: Cannot operate on a closed database.");
    // What the window's stores are; an action, after the fault, on the shown window.
    struct Stores {
        std::shared_ptr<storage::SiteStore> sites;
        std::shared_ptr<storage::LabelStore> labels;
    };
    using Act = std::function<void(MainWindow&)>;
    const Act scan_click = [](MainWindow& window) { window.findChild<ScanPage*>()->_scan_button->click(); };
    // Needs the drawer to be open already, which open_drawer does in the step before the fault.
    const Act label_save = [](MainWindow& window) {
        auto* page = window.findChild<ScanPage*>();
        page->_drawer->label_input()->setText(QStringLiteral("Core switch"));
        page->_drawer->save_button()->click();
    };
    const Act open_drawer = [](MainWindow& window) {
        auto* page = window.findChild<ScanPage*>();
        page->_open_device_drawer(page->_model->all_devices(), 0);
    };
    const Act open_switcher = [](MainWindow& window) { window.findChild<Sidebar*>()->_on_header_menu(); };
    const Act site_switch = [](MainWindow& window) {
        auto* popup = window.findChild<SwitcherPopup*>();
        ASSERT_TRUE(popup);
        // Clicks the last site in the list, in the popup that open_switcher has to have opened.
        popup->site_rows.back().second->click();
    };
    const auto damage = [](const QString& db, Stores&) { damage_under_the_window(db); };
    const struct Case {
        const char* name;
        // Runs on the healthy profile, so opening the drawer or the switcher cannot be what meets
        // the fault; the action under test does.
        Act ready;  // before the fault: what the action needs open
        std::function<void(const QString& db, Stores&)> fault;
        Act act;
        bool corrupt;  // the damaged-data prompt, else one line
        QString said;  // the toast, or the drawer's label error
    } cases[] = {
        {"scan click on a damaged file", {}, damage, scan_click, true, {}},
        {"label save on a damaged file", open_drawer, damage, label_save, true, {}},
        {"site switch on a damaged file", open_switcher, damage, site_switch, true, {}},
        {"scan click on a closed site store", {}, [](const QString&, Stores& s) { s.sites->close(); }, scan_click,
         false, closed},
        {"site switch on a closed site store", open_switcher, [](const QString&, Stores& s) { s.sites->close(); },
         site_switch, false, closed},
        {"label save on a closed label store", open_drawer, [](const QString&, Stores& s) { s.labels->close(); },
         label_save, false, QStringLiteral("This label could not be saved: Cannot operate on a closed database.")},
    };
    test::ScopedScanScript script;
    script.set({.hosts = {test::scripted_host(QStringLiteral("10.77.0.2"), M1)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and its index go too. SQLite could otherwise apply what the previous case left
        // in the log to the new file of the same name.
        for (const char* tail : {"", "-wal", "-shm"}) QFile::remove(db_path() + QLatin1String(tail));
        Profile profile(db_path());
        storage::SettingsStore(db_path()).set(QStringLiteral("scan_authorization"), QStringLiteral("1"));
        // Taken after the authorization is stored, so that row also belongs to what must be
        // unchanged at the end.
        const std::vector<std::string> rows_before = dump(db_path());
        Stores stores;
        QByteArray damaged;
        QString said;
        bool closed_by_prompt = false;
        const StartedRun run = start(
            [&](StartedRun&, MainWindow& window) {
                if (c.ready) c.ready(window);
                c.fault(db_path(), stores);
                // Read between the fault and the action: any earlier would miss the damage, any
                // later would hide what the action wrote.
                damaged = file_bytes(db_path());
                c.act(window);
                if (c.corrupt) {
                    // Quit closes the window, so the test waits for it to vanish and then returns,
                    // as there is no notice left to read.
                    closed_by_prompt = QTest::qWaitFor([&] { return !window.isVisible(); }, 10000);
                    return;
                }
                // The notice comes after this event pass.
                if (c.said.startsWith(QStringLiteral("This action failed")))
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast_text(window).isEmpty(); }, 10000));
                else
                    QCoreApplication::processEvents();
                said = toast_text(window);
                // The label error is shown in the drawer and not as a toast, so it is looked up
                // when no toast is visible. A case that gives neither leaves the text empty and
                // fails below.
                auto* drawer = window.findChild<DeviceDrawer*>();
                if (said.isEmpty() && drawer && drawer->label_error()->isVisibleTo(drawer))
                    said = drawer->label_error()->text();
                EXPECT_TRUE(window.isVisible());
            },
            [&](MainWindow::Collaborators& col) {
                // Only copies the pointers; the stores stay open and the window starts normally
                // until the fault closes one.
                stores.sites = col.site_store;
                stores.labels = col.label_store;
            });
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(run.seen.shown);
        EXPECT_TRUE(QDir(tmp.filePath(QStringLiteral("Kestrovan")))
                        .entryList({QStringLiteral("*.corrupt-*")}, QDir::Files)
                        .isEmpty());
        if (c.corrupt) {
            EXPECT_TRUE(closed_by_prompt) << "the window stayed up";
            EXPECT_EQ(run.prompts, 1);
            EXPECT_EQ(file_bytes(db_path()), damaged);  // Quit changes no byte
        } else {
            EXPECT_EQ(run.prompts, 0);
            EXPECT_EQ(said, c.said);
            // Compared by rows and not by bytes, as closing the window may write its geometry.
            EXPECT_EQ(dump(db_path()), rows_before);
            EXPECT_EQ(RawDb(db_path()).scalar("PRAGMA integrity_check"), "ok");
        }
    }
}

// A tmpfs of its own (root only) that the test fills to the last byte.
class SmallDisk {
public:
    // A failed mount, as without root, is remembered and not reported; the test has to ask
    // mounted() and skip. What the folder held before is hidden while the mount lasts.
    explicit SmallDisk(const QString& dir) : _dir(dir.toStdString()) {
        _mounted = ::mount("tmpfs", _dir.c_str(), "tmpfs", 0, "size=4m,mode=0700") == 0;
    }
    ~SmallDisk() {
        // The lazy unmount works even if a file on it is still open. A local of this class is
        // destroyed before the fixture, so the mount is gone when the temporary folder is cleared.
        if (_mounted) ::umount2(_dir.c_str(), MNT_DETACH);
    }
    bool mounted() const { return _mounted; }
    void fill() {
        std::ofstream out(_dir + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        // The flush after each block brings the write error to light at once; without it the
        // stream could hold data back and report the full disk late.
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }
    // Deleting the file gives its space back because the stream was closed when fill() returned;
    // an open file would keep its blocks.
    void free_up() { ::unlink((_dir + "/filler").c_str()); }

private:
    std::string _dir;
    bool _mounted = false;
};

TEST_F(DamagedProfileStartup, ADiskFillingDuringAScanSaveOrALabelSaveIsSaidAndLosesNothingElse) {
    const QString folder = tmp.filePath(QStringLiteral("Kestrovan"));
    // A mount point must exist before the mount, and the profile is created after it, so that the
    // database lies on the small disk.
    ASSERT_TRUE(QDir().mkpath(folder));
    SmallDisk disk(folder);
    if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a tmpfs";
    test::ScopedScanScript script;
    for (const bool label : {false, true}) {
        SCOPED_TRACE(label ? "label save" : "scan save");
        QFile::remove(db_path());
        Profile profile(db_path());
        storage::SettingsStore(db_path()).set(QStringLiteral("scan_authorization"), QStringLiteral("1"));
        const std::vector<std::string> before = dump(db_path());
        // Two hosts against three rows in the stored snapshot: a count of 2 afterwards shows the
        // new scan on screen and not the old one.
        script.set({.hosts = {test::scripted_host(QStringLiteral("10.77.0.2"), M1),
                              test::scripted_host(QStringLiteral("10.77.0.9"), QStringLiteral("AA:00:00:00:00:09"))}});
        QString said;
        int rows = 0;
        const StartedRun run = start([&](StartedRun&, MainWindow& window) {
            auto* page = window.findChild<ScanPage*>();
            ASSERT_TRUE(page);
            // Filled only once the window is up, so the start itself has room and the save is what
            // fails.
            disk.fill();
            if (!label) {
                page->_scan_button->click();
                // The page drops its worker when the scan is over; the status text and the rows
                // are read after that.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !page->_worker; }, 10000));
                said = page->_status_scan->text();
                rows = page->_model->rowCount();
                EXPECT_EQ(toast_text(window), said);
            } else {
                page->_open_device_drawer(page->_model->all_devices(), 0);
                ASSERT_TRUE(page->_drawer);
                page->_drawer->label_input()->setText(QStringLiteral("Core switch"));
                page->_drawer->save_button()->click();
                said = page->_drawer->label_error()->isVisibleTo(page->_drawer) ? page->_drawer->label_error()->text()
                                                                                : QString();
                // The typed label must survive the failed save, so that the user can try again
                // without typing it anew.
                EXPECT_EQ(page->_drawer->label_input()->text(), QStringLiteral("Core switch"));
            }
            // Frees the space before start() closes the window, and before the database is opened
            // again for the final comparison.
            disk.free_up();
        });
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(run.seen.shown);
        const QString head = label ? QStringLiteral("This label could not be saved: ")
                                   : QStringLiteral("This scan could not be saved: ");
        EXPECT_TRUE(said.startsWith(head)) << said.toStdString();
        // The reason after the fixed beginning comes from the failure itself; asking for the word
        // "full" shows that the disk caused it and not some other fault.
        EXPECT_TRUE(said.contains(QStringLiteral("full"))) << said.toStdString();
        if (!label) EXPECT_EQ(rows, 2);  // the scan's rows stay on screen
        // After a failed scan save the old snapshot of three devices must still be whole, and
        // after a failed label save M1 must still be "Rack".
        EXPECT_EQ(dump(db_path()), before);
        EXPECT_EQ(RawDb(db_path()).scalar("PRAGMA integrity_check"), "ok");
    }
}

}  // namespace
}  // namespace kestrovan::ui
