#include "kestrovan/startup.h"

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
    QString answer = "quit";
    QStringList shown;
    QString prompt_corrupt_db(const QString& db_path) override {
        shown << "corrupt:" + db_path;
        return answer;
    }
    void prompt_unrecoverable(const QString& db_path, bool writable) override {
        shown << QString(writable ? "reset-failed:" : "folder:") + db_path;
    }
    void prompt_in_use(const QString& db_path) override { shown << "in-use:" + db_path; }
};

struct Profile {
    QTemporaryDir dir;
    test::ScopedEnv env{"LOCALAPPDATA", dir.path().toStdString()};
    QString folder = dir.path() + "/Kestrovan";
    QString db = folder + "/kestrovan.db";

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
    QStringList entries() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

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
        ProfileStores stores = _open_profile_stores(prompts);
        ASSERT_TRUE(stores.settings && stores.labels && stores.sites);
        stores.settings->set("k", "v");
        EXPECT_EQ(stores.settings->path(), p.db);
    }
    EXPECT_TRUE(prompts.shown.isEmpty());
}

storage::StoreUnavailableError not_a_database(const QString& path) {
    return storage::StoreUnavailableError(path, std::make_exception_ptr(storage::SqliteError(26, "file is not a database")));
}

TEST(ProfileGuard, RandomBytesQuitLeavesTheFileUntouched) {
    Profile p;
    p.write_garbage();
    const QByteArray damaged = p.read("kestrovan.db");
    RecordingPrompts prompts;
    EXPECT_EQ(exit_code_of([&] { _open_profile_stores(prompts); }), 0);
    EXPECT_EQ(prompts.shown, QStringList{"corrupt:" + p.db});
    EXPECT_EQ(p.entries(), QStringList{"kestrovan.db"});
    EXPECT_EQ(p.read("kestrovan.db"), damaged);
}

TEST(ProfileGuard, ResetBacksUpTheFileWithItsWalAndStartsEmpty) {
    Profile p;
    p.write_garbage();
    {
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
        if (++calls == 1) throw not_a_database(p.db);
        return _open_profile_stores_once();
    };
    ProfileStores stores = _open_profile_stores(prompts, open_once);
    EXPECT_EQ(prompts.shown, QStringList{"corrupt:" + p.db});
    EXPECT_FALSE(stores.settings->get("telemetry.disclosed"));
    EXPECT_TRUE(stores.sites->list_sites().empty());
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
    EXPECT_EQ(p.entries().filter(".corrupt-").size(), 1);
}

TEST(ProfileGuard, UnwritableLocationEndsWithTheFolderPrompt) {
    QTemporaryDir dir;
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
    prompts.answer = "reset";
    EXPECT_EQ(exit_code_of([&] { _open_profile_stores(prompts); }), 1);
    EXPECT_EQ(prompts.shown, QStringList{"in-use:" + p.db});
    holder.release();
    EXPECT_TRUE(p.entries().filter(".corrupt-").isEmpty());
    EXPECT_NO_THROW(_open_profile_stores(prompts));
}

TEST(ProfileGuard, DataFolderIsTheParentAsAFullPath) {
    EXPECT_EQ(data_folder_of("/a/b/kestrovan.db"), "/a/b");
}

}  // namespace
}  // namespace kestrovan
