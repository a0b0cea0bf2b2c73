/*
 * Checks how launch arguments select the self-check, and how opening the profile database ends for
 * healthy, damaged, locked and unreachable files. Profile points LOCALAPPDATA at a temporary
 * folder, so the code under test finds its database there. RecordingPrompts stands in for the
 * dialogs, and exit_code_of turns an ExitRequest into a number, so a test can compare prompts,
 * exit code and remaining files. Cases that need another user or a private mount run in a forked
 * child, which sends its prompts back through a pipe while the parent inspects the files.
 */
#include "kestrovan/startup.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "kestrovan/storage/storage_test_util.h"
#include "support/scoped_env.h"

namespace kestrovan {
namespace {

TEST(ChooseMode, OnlyAWholeSelfcheckArgumentCountsAndTheNextIsThePath) {
    struct Row {
        QStringList args;
        bool selfcheck;
        QString path;
    };
    // The argument after the first --selfcheck is the path whatever it looks like, even
    // "--verbose" or a second --selfcheck. With nothing after it the path is selfcheck.json, and
    // without the flag it stays empty.
    const Row rows[] = {
        {{}, false, {}},
        {{"--selfcheck"}, true, "selfcheck.json"},
        {{"--selfcheck", "out.json"}, true, "out.json"},
        {{"-x", "--selfcheck", "--verbose"}, true, "--verbose"},
        {{"--selfcheck", "a.json", "--selfcheck", "b.json"}, true, "a.json"},
        {{"--selfcheck", "--selfcheck"}, true, "--selfcheck"},
        {{"--selfcheck=x"}, false, {}},
        {{"--selfcheckx", "y"}, false, {}},
        {{"-platform", "offscreen", "-style", "fusion", "-reverse"}, false, {}},
        {{"a b", "--selfcheck", "path with spaces/é.json"}, true, "path with spaces/é.json"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        const LaunchMode m = choose_mode(r.args);
        EXPECT_EQ(m.selfcheck, r.selfcheck);
        EXPECT_EQ(m.out_path, r.path);
    }
}

// Records the prompts and answers the damaged-data one as told.
struct RecordingPrompts final : ProfilePrompts {
    // The default leaves the data alone; a test that wants the database replaced has to set
    // "reset".
    QString answer = "quit";
    QStringList shown;
    QString prompt_corrupt_db(const QString& db_path) override {
        // Each prompt is stored as a prefix plus the path, so one list comparison checks its kind,
        // its file and the order.
        shown << "corrupt:" + db_path;
        return answer;
    }
    void prompt_unrecoverable(const QString& db_path, bool writable) override {
        // One prompt covers two endings: a writable folder means the reset itself failed,
        // otherwise the folder is to blame.
        shown << QString(writable ? "reset-failed:" : "folder:") + db_path;
    }
    void prompt_in_use(const QString& db_path) override { shown << "in-use:" + db_path; }
    void prompt_file_unusable(const QString& db_path, storage::FileFault fault) override {
        // A fault other than the two named here is recorded as "cannot-open:".
        const char* kind = fault == storage::FileFault::NotRegular ? "not-a-file:"
                           : fault == storage::FileFault::NoAccess ? "no-access:"
                                                                    : "cannot-open:";
        shown << kind + db_path;
    }
};

struct Profile {
    // Has to be declared before env and folder, which are built from its path. Destruction runs in
    // reverse, so the variable's guard goes before the folder is deleted.
    QTemporaryDir dir;
    test::ScopedEnv env{"LOCALAPPDATA", dir.path().toStdString()};
    QString folder = dir.path() + "/Kestrovan";
    QString db = folder + "/kestrovan.db";

    // Random bytes practically never begin with SQLite's 16-byte file header, so the engine
    // rejects the file as no database.
    void write_garbage() {
        QDir().mkpath(folder);
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray junk(8192, Qt::Uninitialized);
        for (char& c : junk) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
        f.write(junk);
    }
    QByteArray read(const QString& name) const {
        QFile f(folder + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Lists regular files only, hidden ones included, sorted by name. A folder that sits at the
    // database's path does not appear.
    QStringList entries() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

// Catches ExitRequest alone; another exception passes through and fails the test. Returning
// without one records a failure and gives -1, which no test expects.
int exit_code_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ExitRequest& e) {
        return e.code;
    }
    ADD_FAILURE() << "no exit request";
    return -1;
}

TEST(ProfileGuard, HealthyOrMissingDatabaseOpensWithoutAPrompt) {
    Profile p;
    RecordingPrompts prompts;
    for (int run = 0; run < 2; ++run) {  // missing, then healthy
        // The stores are closed at the end of each pass, so the second pass opens the database
        // that the first one created.
        ProfileStores stores = _open_profile_stores(prompts);
        ASSERT_TRUE(stores.settings && stores.labels && stores.sites);
        stores.settings->set("k", "v");
        EXPECT_EQ(stores.settings->path(), p.db);
    }
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// Imitates what opening a damaged file throws: 26 is SQLite's result code for a file that is not a
// database, wrapped the way the stores report it.
storage::StoreUnavailableError not_a_database(const QString& path) {
    return storage::StoreUnavailableError(path, std::make_exception_ptr(storage::SqliteError(26, "file is not a database")));
}

TEST(ProfileGuard, RandomBytesQuitLeavesTheFileUntouched) {
    Profile p;
    p.write_garbage();
    const QByteArray damaged = p.read("kestrovan.db");
    RecordingPrompts prompts;
    // Quitting at the prompt is the user's choice and ends with 0; the failures in the other tests
    // end with 1.
    EXPECT_EQ(exit_code_of([&] { _open_profile_stores(prompts); }), 0);
    EXPECT_EQ(prompts.shown, QStringList{"corrupt:" + p.db});
    EXPECT_EQ(p.entries(), QStringList{"kestrovan.db"});
    EXPECT_EQ(p.read("kestrovan.db"), damaged);
}

TEST(ProfileGuard, ResetBacksUpTheFileWithItsWalAndStartsEmpty) {
    Profile p;
    p.write_garbage();
    {
        // A hand-written log beside the database. It may hold the last commits, so the reset must
        // move it together with the main file.
        QFile wal(p.db + "-wal");
        ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
        wal.write("last commits");
    }
    const QByteArray damaged = p.read("kestrovan.db");
    RecordingPrompts prompts;
    prompts.answer = "reset";
    int calls = 0;
    // The first open fails as the engine does on these bytes, without touching the WAL.
    const auto open_once = [&]() -> ProfileStores {
        // Only the first call fails; the one after the reset opens the real, now empty, profile.
        if (++calls == 1) throw not_a_database(p.db);
        return _open_profile_stores_once();
    };
    ProfileStores stores = _open_profile_stores(prompts, open_once);
    EXPECT_EQ(prompts.shown, QStringList{"corrupt:" + p.db});
    EXPECT_FALSE(stores.settings->get("telemetry.disclosed"));
    EXPECT_TRUE(stores.sites->list_sites().empty());
    // The pattern has no end anchor, so it matches both the backup and its "-wal" companion. The
    // entries are sorted by name and the shorter name comes first, so value(0) is the database and
    // value(1) the log.
    const QStringList backups = p.entries().filter(QRegularExpression("^kestrovan\\.db\\.corrupt-\\d{8}-\\d{6}"));
    ASSERT_EQ(backups.size(), 2) << p.entries().join(", ").toStdString();
    EXPECT_EQ(p.read(backups.value(0)), damaged);
    EXPECT_EQ(p.read(backups.value(1)), "last commits");
    EXPECT_TRUE(backups.value(1).endsWith("-wal"));
}

TEST(ProfileGuard, RealRandomBytesResetOpensAnEmptyProfile) {
    Profile p;
    p.write_garbage();
    RecordingPrompts prompts;
    prompts.answer = "reset";
    ProfileStores stores = _open_profile_stores(prompts);
    stores.settings->set("k", "v");
    // No log was written here, so a single backup is expected.
    EXPECT_EQ(p.entries().filter(".corrupt-").size(), 1);
}

TEST(ProfileGuard, UnwritableLocationEndsWithTheFolderPrompt) {
    QTemporaryDir dir;
    // A plain file where the profile's parent folder should be, so the Kestrovan folder below it
    // cannot be created.
    const QString file = dir.filePath("not-a-folder");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    test::ScopedEnv env("LOCALAPPDATA", file.toStdString());  // root ignores permission bits, not ENOTDIR
    RecordingPrompts prompts;
    EXPECT_EQ(exit_code_of([&] { _open_profile_stores(prompts); }), 1);
    EXPECT_EQ(prompts.shown, QStringList{"folder:" + file + "/Kestrovan/kestrovan.db"});
}

TEST(ProfileGuard, FailedReopenAfterResetEndsWithTheResetPrompt) {
    Profile p;
    p.write_garbage();
    RecordingPrompts prompts;
    prompts.answer = "reset";
    int calls = 0;
    // The first call meets the real garbage and leads to the reset; every later one fails as if
    // the new file were damaged too. Ending at exactly two calls shows that the guard does not
    // reset again and again.
    const auto open_once = [&]() -> ProfileStores {
        ++calls;
        if (calls == 1) return _open_profile_stores_once();
        throw not_a_database(p.db);
    };
    EXPECT_EQ(exit_code_of([&] { _open_profile_stores(prompts, open_once); }), 1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(prompts.shown, (QStringList{"corrupt:" + p.db, "reset-failed:" + p.db}));
    EXPECT_EQ(p.entries().filter(".corrupt-").size(), 1);  // the backup stays
}

TEST(ProfileGuard, OtherFailuresPassThroughUnprompted) {
    RecordingPrompts prompts;
    // A std::logic_error does not say that the store is unavailable, so the guard must neither
    // prompt nor turn it into an exit request.
    EXPECT_THROW(_open_profile_stores(prompts, []() -> ProfileStores { throw std::logic_error("bug"); }),
                 std::logic_error);
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST(ProfileGuard, DatabaseLockedByAnotherProcessIsNeverReset) {
    Profile p;
    { _open_profile_stores_once(); }
    storage::testing::HolderProcess holder(p.db, /*exclusive=*/true);
    ASSERT_TRUE(holder.ok());
    RecordingPrompts prompts;
    // Set although no question is expected: if the guard took the lock for damage, this answer
    // would let it move the file, and the check for backups would show it.
    prompts.answer = "reset";
    EXPECT_EQ(exit_code_of([&] { _open_profile_stores(prompts); }), 1);
    EXPECT_EQ(prompts.shown, QStringList{"in-use:" + p.db});
    // The same database must open normally once the lock is gone, which proves that the refusal
    // left it intact.
    holder.release();
    EXPECT_TRUE(p.entries().filter(".corrupt-").isEmpty());
    EXPECT_NO_THROW(_open_profile_stores(prompts));
}

// The guard run in a child process once `enter` has set the child up (as
// another user, or in a mount namespace of its own): the prompts it showed and
// its exit code; `skipped` when `enter` could not.
struct GuardRun {
    QStringList shown;
    int code = -1;
    bool skipped = false;
};

GuardRun guard_in_child(const std::function<bool()>& enter) {
    int out[2];
    if (::pipe(out) != 0) return {{}, -1, true};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        // Code 77 is kept for a failed set-up and must differ from the codes the guard can give.
        // Below, 99 marks an unexpected exception and 98 a failed write to the pipe.
        if (!enter()) ::_exit(77);
        RecordingPrompts prompts;
        int code = 0;
        try {
            _open_profile_stores(prompts);
        } catch (const ExitRequest& request) {
            code = request.code;
        } catch (...) {
            code = 99;
        }
        // Prompts travel as lines of text, so a path containing a newline would come back as two
        // entries.
        const QByteArray said = prompts.shown.join('\n').toUtf8();
        if (::write(out[1], said.constData(), static_cast<size_t>(said.size())) < 0) code = 98;
        ::_exit(code);
    }
    ::close(out[1]);
    QByteArray said;
    char buf[512];
    // Reads before waiting for the child, so a child with more to say than the pipe holds cannot
    // block forever. The loop ends because the parent has closed its own write end.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    GuardRun run;
    // A child killed by a signal gives -1, which matches neither the expected 1 nor the skip code.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.skipped = run.code == 77;
    // Splitting an empty string would give a list with one empty entry, so no output is kept as an
    // empty list.
    if (!said.isEmpty()) run.shown = QString::fromUtf8(said).split('\n');
    return run;
}

// Root passes every permission check: the user that must not read the file.
constexpr uid_t OTHER_USER = 54321;

bool become_other_user() {
    if (::geteuid() != 0) return true;  // permission bits already hold
    // The order matters: groups can be changed only while the process is still root, so the user
    // id is given up last.
    return ::setgroups(0, nullptr) == 0 && ::setgid(OTHER_USER) == 0 && ::setuid(OTHER_USER) == 0;
}

// Works in four steps that stop at the first failure. The process gets its own mount namespace and
// marks all mounts private, so nothing spreads back to the host. Then it binds the path onto
// itself, which makes it a mount of its own, and remounts just that one read-only. A single file
// works as well as a folder.
bool read_only_mount(const std::string& path) {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

TEST(ProfileGuard, AFileThatCannotBeUsedIsNamedAndTheFolderIsBlamedOnlyWhenItIsTheCause) {
    const struct Case {
        const char* name;
        // Prepares the profile; answers the check of the child's set-up.
        std::function<std::function<bool()>(Profile&)> prepare;
        const char* shown;  // the prompt, before the file's path
        bool healthy;       // a profile with data that must stay as it was
    } cases[] = {
        {"the data file is a folder",
         [](Profile& p) {
             // Creates a folder under the database's own name; the loop has removed the real file
             // before this runs.
             EXPECT_TRUE(QDir().mkpath(p.db));
             return std::function<bool()>([] { return true; });
         },
         "not-a-file:", false},
        {"the data file may not be read or written by this user",
         [](Profile& p) {
             // The folder is open to all; the file is root's own.
             EXPECT_EQ(::chmod(p.dir.path().toLocal8Bit().constData(), 0755), 0);
             // Anyone may write in the folder, so the refusal can come only from the file and the
             // prompt must not blame the folder.
             EXPECT_EQ(::chmod(p.folder.toLocal8Bit().constData(), 0777), 0);
             // For root, 0600 is enough because the child becomes another user before it opens the
             // file. Without root there is nobody to switch to, so mode 0 shuts out the owner.
             EXPECT_EQ(::chmod(p.db.toLocal8Bit().constData(), ::geteuid() == 0 ? 0600 : 0), 0);
             return std::function<bool()>(become_other_user);
         },
         "no-access:", true},
        {"the data file alone is on a read-only mount",
         [](Profile& p) { return std::function<bool()>([db = p.db.toStdString()] { return read_only_mount(db); }); },
         "no-access:", true},
        {"the data folder is on a read-only mount",
         [](Profile& p) {
             // The path is copied into the callable, which runs in the child after this lambda has
             // returned. Here new files beside the database fail too, so the folder is named; in
             // the case above only the file is read-only.
             return std::function<bool()>([folder = p.folder.toStdString()] { return read_only_mount(folder); });
         },
         "folder:", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile p;
        {
            // The block closes the stores again, so the child meets a database that nobody else
            // holds open.
            ProfileStores stores = _open_profile_stores_once();
            stores.sites->create("Villa", "10.77.0.0/24");
            stores.labels->set("AA:00:00:00:00:01", "Rack");
        }
        if (!c.healthy) {
            // Clears everything the stores left, so that the name is free for a folder.
            for (const QString& name : p.entries()) QFile::remove(p.folder + "/" + name);
        }
        const std::function<bool()> enter = c.prepare(p);
        // Taken after the preparation and before the child runs, so a difference later can come
        // only from the guard.
        const QByteArray before = p.read("kestrovan.db");

        const GuardRun run = guard_in_child(enter);
        if (run.skipped) {
            // A private mount namespace needs root.
            if (::geteuid() == 0) ADD_FAILURE() << "the child could not be set up";
            continue;
        }
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.shown, QStringList{QString::fromLatin1(c.shown) + p.db});
        EXPECT_TRUE(p.entries().filter(".corrupt-").isEmpty());
        if (c.healthy) {
            EXPECT_EQ(p.read("kestrovan.db"), before);
            // The child's mounts and user change ended with the child, so the parent can open the
            // profile as before and find its rows.
            ProfileStores stores = _open_profile_stores_once();
            EXPECT_EQ(stores.sites->list_sites().size(), 1u);
            EXPECT_EQ(stores.labels->get("AA:00:00:00:00:01"), QString("Rack"));
        } else {
            EXPECT_TRUE(QFileInfo(p.db).isDir());
        }
    }
}

TEST(ProfileGuard, DataFolderIsTheParentAsAFullPath) {
    // Nothing creates /a/b, so the answer must not depend on the folder being there.
    EXPECT_EQ(data_folder_of("/a/b/kestrovan.db"), "/a/b");
}

}  // namespace
}  // namespace kestrovan
