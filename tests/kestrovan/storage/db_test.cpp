// Profile database primitives: opening, the typed failure and its causes,
// the damaged-file reset and the writable-folder probe.
#include <filesystem>
#include <fstream>
#include <random>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "kestrovan/errors.h"
#include "kestrovan/storage/db.h"
#include "kestrovan/storage/settings_store.h"
#include "storage_test_util.h"

namespace kestrovan::storage {
namespace {

namespace fs = std::filesystem;
using testing::HolderProcess;
using testing::RawDb;
using testing::TempFolder;

// Runs the storage primitives against real files in a temporary folder and judges the result from
// outside the store. Small helpers read mode bits, raw bytes, this process's open descriptors and,
// through a forked child, its file locks. Failure tests damage, lock or misplace a file, then
// check which error type arrives and what it says about code, damage and use. Reset tests go on to
// open both the fresh path and the backup, since neither may disturb the other. The damage
// listener and the TZ variable belong to the whole process, so a test that sets one puts it back
// before it ends.
const InitSchema NO_SCHEMA = [](Connection&) {};

// Keeps the nine permission bits, so a regular file with st_mode 0100600 yields 0600. A path that
// stat cannot reach yields 0, which makes a missing file fail a comparison with 0600 instead of
// stopping the test.
unsigned mode_of(const QString& path) {
    struct stat st {};
    if (::stat(path.toUtf8().constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same here. Check existence separately where the difference matters.
std::string read_all(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const QString& path, const std::string& bytes) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Each entry in /proc/self/fd is a symbolic link to what the descriptor has open. The path is made
// canonical first, so a temporary folder reached through a link still compares equal; canonical
// throws when the file does not exist.
bool is_open_by_us(const QString& path) {
    const fs::path target = fs::canonical(path.toStdString());
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        // With an error code, an entry that cannot be read gives an empty path, which matches
        // nothing, instead of an exception that would end the scan.
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == target) return true;
    }
    return false;
}

TEST(OpenDb, CreatesMissingFoldersAndPrivateFiles) {
    TempFolder tmp;
    const QString db = tmp.path(QStringLiteral("a/b/kestrovan.db"));
    // The connection has to outlive the mode checks below, because SQLite normally deletes the
    // -wal and -shm files when the last connection closes.
    Connection conn = open_db(db, [](Connection& c) { c.exec("CREATE TABLE t (x)"); c.exec("INSERT INTO t VALUES (1)"); });
    EXPECT_TRUE(QFile::exists(db));
    EXPECT_EQ(mode_of(tmp.path(QStringLiteral("a"))), 0700u);
    EXPECT_EQ(mode_of(tmp.path(QStringLiteral("a/b"))), 0700u);
    EXPECT_EQ(mode_of(db), 0600u);
    // The log holds copies of database pages, so it needs the same private mode as the database
    // itself.
    EXPECT_EQ(mode_of(db + QStringLiteral("-wal")), 0600u);
    EXPECT_EQ(mode_of(db + QStringLiteral("-shm")), 0600u);
    Statement st = conn.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), QStringLiteral("wal"));
}

// True when a separate process could not take a write lock on `path`, i.e.
// this process holds a lock on it.
bool locked_for_others(const QString& path) {
    const std::string p = path.toStdString();
    // The probe needs a process of its own: POSIX record locks do not conflict within one process,
    // and closing a second descriptor on the file here would drop the very locks being tested. A
    // forked child does not inherit them.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock probe {};
        // The zeroed l_start and l_len, counted from SEEK_SET, cover the file from its first byte
        // to its end. F_GETLK takes no lock; it sets l_type to F_UNLCK when nothing would block
        // one.
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_GETLK, &probe) != 0) ::_exit(2);
        ::_exit(probe.l_type == F_UNLCK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit status 1 alone means locked. Status 2, a probe that could not open or query the file,
    // counts as not locked and so fails the tests that expect a lock.
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// Another program must keep seeing the open connections' locks on the file,
// or its last close checkpoints and deletes the log under the running one.
TEST(OpenDb, OpeningMoreStoresKeepsTheLocksOfTheOpenOnes) {
    TempFolder tmp;
    SettingsStore first(tmp.db());
    first.set(QStringLiteral("k"), QStringLiteral("v"));
    ASSERT_TRUE(locked_for_others(tmp.db()));
    // These opens are the risk: if one of them opened and closed the file by a plain descriptor,
    // the kernel would release the locks that the first store's connection holds, since they
    // belong to the process and not to a descriptor.
    SettingsStore second(tmp.db());
    SettingsStore third(tmp.db());
    EXPECT_TRUE(locked_for_others(tmp.db()));
    EXPECT_EQ(third.get(QStringLiteral("k")), QStringLiteral("v"));
}

TEST(OpenDb, ZeroLengthFileOpensAsEmptyDatabase) {
    TempFolder tmp;
    // SQLite takes an empty file for a new database, so this must not be confused with the damaged
    // files in the next test.
    write_all(tmp.db(), "");
    EXPECT_NO_THROW(SettingsStore store(tmp.db()));
}

TEST(OpenDb, RandomBytesGiveNotADatabaseAndLeaveTheFileClosed) {
    TempFolder tmp;
    // The fixed seed gives the same bytes on each run, so the file cannot one day happen to start
    // with a valid SQLite header.
    std::mt19937 rng(7);
    std::string junk(8192, '\0');
    for (char& c : junk) c = static_cast<char>(rng());
    write_all(tmp.db(), junk);
    try {
        SettingsStore store(tmp.db());
        FAIL() << "opened a file of random bytes";
    } catch (const StoreUnavailableError& e) {
        EXPECT_EQ(e.path(), tmp.db());
        EXPECT_EQ(e.engine_code(), SQLITE_NOTADB);
        EXPECT_TRUE(e.damaged());
        EXPECT_FALSE(e.in_use());
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open database at " + tmp.db().toStdString() + ": SqliteError: file is not a database");
        // The original exception is kept as an exception pointer, so a caller can rethrow it and
        // still get its own type.
        EXPECT_THROW(std::rethrow_exception(e.cause()), SqliteError);
    }
    // The failed open has to release its descriptor while the exception unwinds; otherwise this
    // process would itself hold the file that the reset below has to move.
    EXPECT_FALSE(is_open_by_us(tmp.db()));
    const auto backup = reset_corrupt_db(tmp.db());
    ASSERT_TRUE(backup);
    EXPECT_EQ(read_all(*backup), junk);
    SettingsStore fresh(tmp.db());
    EXPECT_EQ(fresh.get(QStringLiteral("any")), std::nullopt);
}

TEST(OpenDb, FolderThatCannotBeCreatedIsAnOsErrorNotDamage) {
    TempFolder tmp;
    // A regular file stands where a folder is needed, so creating plain/sub fails in the operating
    // system before SQLite is involved. That is why no engine code is expected and the cause is a
    // std::system_error.
    write_all(tmp.path(QStringLiteral("plain")), "x");
    try {
        open_db(tmp.path(QStringLiteral("plain/sub/kestrovan.db")), NO_SCHEMA);
        FAIL();
    } catch (const StoreUnavailableError& e) {
        EXPECT_THROW(std::rethrow_exception(e.cause()), std::system_error);
        EXPECT_EQ(e.engine_code(), std::nullopt);
        EXPECT_FALSE(e.damaged());
        EXPECT_NE(e.cause_text().find("OSError: "), std::string::npos);
    }
}

TEST(OpenDb, SchemaErrorsAreTranslatedOnlyWhenTheyComeFromTheEngineOrOs) {
    TempFolder tmp;
    // Bad SQL in the schema callback is an engine failure and gets wrapped, while the logic_error
    // and ValueError below pass through with their own types. After all three the connection must
    // be closed, as the last check shows.
    EXPECT_THROW(open_db(tmp.db(), [](Connection& c) { c.exec("CREATE TABLE broken ("); }), StoreUnavailableError);
    EXPECT_THROW(open_db(tmp.db(), [](Connection&) { throw std::logic_error("mine"); }), std::logic_error);
    EXPECT_THROW(open_db(tmp.db(), [](Connection&) { throw ValueError(std::string("bad")); }), ValueError);
    EXPECT_FALSE(is_open_by_us(tmp.db()));
}

TEST(OpenDb, ClosedConnectionRaisesTheEngineError) {
    TempFolder tmp;
    SettingsStore store(tmp.db());
    store.close();
    EXPECT_THROW(store.get(QStringLiteral("k")), SqliteError);
    EXPECT_THROW(store.set(QStringLiteral("k"), QStringLiteral("v")), SqliteError);
}

// Only the use of an open file tells the listener: a file that cannot be
// opened is the opener's StoreUnavailableError, and the integrity check is
// answered by its caller.
TEST(DamageListener, ToldOfDamageFoundByAnOpenConnectionOnly) {
    TempFolder tmp;
    std::vector<std::pair<QString, std::string>> told;
    // The listener holds a reference to told, so it has to be removed before this test returns and
    // told goes out of scope.
    set_damage_listener([&told](const QString& path, const std::string& what) { told.emplace_back(path, what); });
    const QString db = tmp.path(QStringLiteral("kestrovan.db"));
    Connection conn = open_db(db, [](Connection& c) {
        c.exec("CREATE TABLE IF NOT EXISTS t (x)");
        // Two hundred rows of 100 random bytes take about 20 000 bytes, so the table spreads over
        // several of SQLite's default 4096-byte pages and has data beyond the first one.
        for (int i = 0; i < 200; ++i) c.exec("INSERT INTO t VALUES (randomblob(100))");
    });
    // Moves the pages out of the log into the main file. Without it reads could be served from the
    // log and would miss the damage written next.
    conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    {
        std::fstream f(db.toStdString(), std::ios::in | std::ios::out | std::ios::binary);
        // With 4096-byte pages this skips page 1, which holds the header and the schema, and
        // overwrites pages 2 and 3. The file still passes for a database, and the fault shows up
        // when the table is scanned.
        f.seekp(4096);
        f << std::string(8192, '\xAB');
    }
    RawDb(db).exec("PRAGMA user_version = 7");  // the connection reads the file anew
    EXPECT_THROW(conn.prepare("SELECT count(*) FROM t").run(), SqliteError);
    ASSERT_EQ(told.size(), 1u);
    // The reported path may be spelled differently from the one passed in, so both are resolved
    // before they are compared.
    EXPECT_EQ(QFileInfo(told[0].first).canonicalFilePath(), QFileInfo(db).canonicalFilePath());
    EXPECT_EQ(told[0].second, "database disk image is malformed");
    conn.close();

    told.clear();
    // The check finds the same damage but hands it back as its result; told must stay empty
    // through this and the two failures that follow.
    EXPECT_TRUE(quick_check_db(db).has_value());
    const QString garbage = tmp.path(QStringLiteral("garbage.db"));
    write_all(garbage, std::string(8192, 'x'));
    EXPECT_THROW(open_db(garbage, NO_SCHEMA), StoreUnavailableError);
    Connection unwatched(nullptr);
    EXPECT_THROW(unwatched.exec("SELECT 1"), SqliteError);
    EXPECT_TRUE(told.empty());
    set_damage_listener({});
}

TEST(DbFileFault, NamesWhatIsWrongWithTheFileItself) {
    TempFolder tmp;
    EXPECT_EQ(db_file_fault(tmp.path(QStringLiteral("missing.db"))), FileFault::None);
    write_all(tmp.path(QStringLiteral("plain.db")), "x");
    // One byte of text is no database, yet the answer is None: this function looks at what kind of
    // file it is and not at its content.
    EXPECT_EQ(db_file_fault(tmp.path(QStringLiteral("plain.db"))), FileFault::None);
    fs::create_directory(tmp.path(QStringLiteral("folder.db")).toStdString());
    EXPECT_EQ(db_file_fault(tmp.path(QStringLiteral("folder.db"))), FileFault::NotRegular);
    // The link is followed to its target, a folder, so it gets the same answer as the folder
    // itself.
    fs::create_symlink(tmp.path(QStringLiteral("folder.db")).toStdString(), tmp.path(QStringLiteral("link.db")).toStdString());
    EXPECT_EQ(db_file_fault(tmp.path(QStringLiteral("link.db"))), FileFault::NotRegular);
    EXPECT_EQ(db_file_fault(tmp.path(QStringLiteral("plain.db/below.db"))), FileFault::None);  // the folder's fault
}

TEST(ResetCorruptDb, MissingFileReturnsNoneAndRemovesLeftoverSidecars) {
    TempFolder tmp;
    // A log left without its database would otherwise lie beside the next database created at this
    // path.
    write_all(tmp.db() + "-wal", "stale");
    write_all(tmp.db() + "-shm", "stale");
    EXPECT_EQ(reset_corrupt_db(tmp.db()), std::nullopt);
    EXPECT_FALSE(QFile::exists(tmp.db() + "-wal"));
    EXPECT_FALSE(QFile::exists(tmp.db() + "-shm"));
}

TEST(ResetCorruptDb, BackupKeepsItsLogSoEveryCommitIsReadable) {
    TempFolder tmp;
    { SettingsStore store(tmp.db()); store.set(QStringLiteral("early"), QStringLiteral("1")); }
    {
        // Commits that are still only in the log, as after a crash.
        RawDb raw(tmp.db());
        // The last close normally checkpoints and deletes the log. This switch, together with the
        // disabled automatic checkpoint, leaves the row 'late' in the log after the connection is
        // gone.
        sqlite3_db_config(raw.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        raw.exec("PRAGMA wal_autocheckpoint=0");
        raw.exec("INSERT INTO app_settings VALUES ('late', '2')");
    }
    // Guards the premise: with an empty log the test would pass without showing that a reset
    // preserves logged commits.
    ASSERT_GT(QFileInfo(tmp.db() + "-wal").size(), 0);

    const auto now = testing::at_utc(2026, 6, 9, 10, 11, 12);
    const auto backup = reset_corrupt_db(tmp.db(), now);
    ASSERT_TRUE(backup);
    EXPECT_TRUE(backup->startsWith(tmp.db() + QStringLiteral(".corrupt-")));
    EXPECT_FALSE(QFile::exists(tmp.db()));
    EXPECT_FALSE(QFile::exists(tmp.db() + "-wal"));
    EXPECT_FALSE(QFile::exists(tmp.db() + "-shm"));
    // SQLite finds a log by adding -wal to the database name, so the log has to be renamed along
    // with the backup or its commits would be lost to readers.
    EXPECT_TRUE(QFile::exists(*backup + "-wal"));

    // Taken before the backup is opened as a store, since that open may fold the log into the main
    // file and change the bytes.
    const std::string backup_bytes = read_all(*backup);
    {
        SettingsStore fresh(tmp.db());
        EXPECT_EQ(fresh.get(QStringLiteral("early")), std::nullopt);
        EXPECT_EQ(fresh.get(QStringLiteral("late")), std::nullopt);
    }
    EXPECT_EQ(read_all(*backup), backup_bytes);

    SettingsStore old(*backup);
    EXPECT_EQ(old.get(QStringLiteral("early")), QStringLiteral("1"));
    EXPECT_EQ(old.get(QStringLiteral("late")), QStringLiteral("2"));
}

TEST(ResetCorruptDb, TwoResetsInOneSecondKeepBothBackups) {
    TempFolder tmp;
    // The last argument is microseconds. The stamp in the file name stops at seconds, so three
    // resets with the same time ask for the same name, and the second gets the suffix -2.
    const auto now = testing::at_utc(2026, 6, 9, 10, 11, 12, 500);
    write_all(tmp.db(), "first");
    const auto a = reset_corrupt_db(tmp.db(), now);
    write_all(tmp.db(), "second");
    const auto b = reset_corrupt_db(tmp.db(), now);
    write_all(tmp.db(), "third");
    const auto c = reset_corrupt_db(tmp.db(), now);
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(*a, *b);
    EXPECT_NE(*b, *c);
    EXPECT_EQ(*b, *a + QStringLiteral("-2"));
    EXPECT_EQ(read_all(*a), "first");
    EXPECT_EQ(read_all(*b), "second");
    EXPECT_EQ(read_all(*c), "third");
}

TEST(ResetCorruptDb, StampIsLocalTime) {
    TempFolder tmp;
    const QByteArray old_tz = qgetenv("TZ");
    // POSIX offsets count westward, so UTC-3 is three hours ahead of UTC: 22:30:05 on 9 June
    // becomes 01:30:05 on 10 June, the stamp expected below. tzset makes the C library reread the
    // variable.
    qputenv("TZ", "UTC-3");
    tzset();
    write_all(tmp.db(), "x");
    const auto backup = reset_corrupt_db(tmp.db(), testing::at_utc(2026, 6, 9, 22, 30, 5));
    // Restored before the assertions, because a failing ASSERT returns from the test at once. A
    // null value means TZ was unset, which differs from set but empty.
    if (old_tz.isNull()) qunsetenv("TZ"); else qputenv("TZ", old_tz);
    tzset();
    ASSERT_TRUE(backup);
    EXPECT_EQ(QFileInfo(*backup).fileName(), QStringLiteral("kestrovan.db.corrupt-20260610-013005"));
}

TEST(DatabaseInUse, LockedDatabaseIsReportedInUseAndNeverReset) {
    TempFolder tmp;
    { SettingsStore store(tmp.db()); store.set(QStringLiteral("mine"), QStringLiteral("kept")); }
    HolderProcess other(tmp.db(), /*exclusive=*/true);
    ASSERT_TRUE(other.ok());
    try {
        SettingsStore store(tmp.db());
        FAIL() << "opened a database locked by another process";
    } catch (const StoreUnavailableError& e) {
        EXPECT_TRUE(e.in_use());
        EXPECT_FALSE(e.damaged());
        EXPECT_EQ(e.engine_code(), SQLITE_BUSY);
    }
    try {
        // Moving a file aside while another process is using it would split the data between two
        // files, so the reset fails with EBUSY and leaves the file in place.
        reset_corrupt_db(tmp.db());
        FAIL() << "reset a database another process holds";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EBUSY);
    }
    EXPECT_TRUE(QFile::exists(tmp.db()));
    other.release();
    SettingsStore store(tmp.db());
    EXPECT_EQ(store.get(QStringLiteral("mine")), QStringLiteral("kept"));
    EXPECT_EQ(store.get(QStringLiteral("held")), QStringLiteral("yes"));
}

TEST(DatabaseInUse, ResetRefusesWhileAnotherProgramHasTheFileOpen) {
    TempFolder tmp;
    { SettingsStore store(tmp.db()); store.set(QStringLiteral("k"), QStringLiteral("v")); }
    HolderProcess reader(tmp.db(), /*exclusive=*/false);
    ASSERT_TRUE(reader.ok());
    // A holder without an exclusive lock does not stop an ordinary open and read. The reset still
    // refuses, because its condition is that nobody else has the file open.
    EXPECT_NO_THROW(SettingsStore(tmp.db()).get(QStringLiteral("k")));
    EXPECT_THROW(reset_corrupt_db(tmp.db()), std::system_error);
    EXPECT_TRUE(QFile::exists(tmp.db()));
    EXPECT_TRUE(QFile::exists(tmp.db() + "-wal"));
}

TEST(DirIsWritable, AnswersForFoldersFilesAndNewFolders) {
    TempFolder tmp;
    // Rebuilds the name dir_is_writable gives its probe file, so the test can see that nothing is
    // left behind. If that name changes, change it here too, or the two absence checks prove
    // nothing.
    const QString probe = QStringLiteral(".kestrovan-write-probe-") + QString::number(::getpid());
    EXPECT_TRUE(dir_is_writable(tmp.dir.path()));
    EXPECT_FALSE(QFile::exists(tmp.path(probe)));

    const QString nested = tmp.path(QStringLiteral("new/deeper"));
    // Asking about a missing folder creates it with its parents, in mode 0700; the question has a
    // side effect that callers must expect.
    EXPECT_TRUE(dir_is_writable(nested));
    EXPECT_TRUE(QDir(nested).exists());
    EXPECT_EQ(mode_of(nested), 0700u);
    EXPECT_FALSE(QFile::exists(nested + "/" + probe));

    write_all(tmp.path(QStringLiteral("file")), "x");
    EXPECT_FALSE(dir_is_writable(tmp.path(QStringLiteral("file"))));
    EXPECT_FALSE(dir_is_writable(tmp.path(QStringLiteral("file/sub"))));
}

// Root ignores permission bits, so the unwritable folder is a read-only bind
// mount in a private mount namespace of a child process.
TEST(DirIsWritable, FalseOnReadOnlyMount) {
    TempFolder tmp;
    const std::string dir = tmp.path(QStringLiteral("ro")).toStdString();
    fs::create_directory(dir);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Exit status 77 stands for a step that needs more privileges than the process has, and
        // the parent turns it into a skip. Status 1 is kept for a wrong answer.
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
        // Mounts may be shared between namespaces. Making the tree private first keeps the
        // read-only mount from spreading to the rest of the system.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(77);
        // A plain bind mount ignores the read-only flag, so it takes a second call that remounts
        // it.
        if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) ::_exit(77);
        const bool here = dir_is_writable(QString::fromStdString(dir));
        const bool below = dir_is_writable(QString::fromStdString(dir + "/sub"));
        ::_exit(here || below ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here (needs root)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a read-only mount was reported writable";
    // The parent still sees a writable folder, which shows that the mount stayed in the child and
    // was the reason for the answer there.
    EXPECT_TRUE(dir_is_writable(QString::fromStdString(dir)));
}

TEST(UtcTimestamp, MicrosecondsAndTheZeroCase) {
    struct Case {
        int us;
        const char* want;
    } cases[] = {
        {0, "2026-06-09T10:11:12+00:00"},
        {42, "2026-06-09T10:11:12.000042+00:00"},
        {999999, "2026-06-09T10:11:12.999999+00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utc_timestamp(testing::at_utc(2026, 6, 9, 10, 11, 12, c.us)), QString::fromLatin1(c.want));
    // Time stamps are sorted as text. At the first difference the whole second has '+' and the
    // later one has '.', and '+' comes first in ASCII, so dropping a zero fraction keeps the order
    // right.
    EXPECT_LT(utc_timestamp(testing::at_utc(2026, 6, 9, 10, 11, 12)),
              utc_timestamp(testing::at_utc(2026, 6, 9, 10, 11, 12, 1)));
}

TEST(StripSpace, UnicodeWhiteSpaceAndSeparators) {
    // The separators U+001C and U+001F, the no-break space, the ideographic space and the line
    // separator count as white space along with tab and newline. Space inside the text is kept, as
    // the next case shows.
    EXPECT_EQ(strip_space(QString::fromUtf8("\x1c\t \u00a0\u3000 name \n\x1f\u2028")), QStringLiteral("name"));
    EXPECT_EQ(strip_space(QStringLiteral(" a b ")), QStringLiteral("a b"));
    EXPECT_EQ(strip_space(QStringLiteral(" \r\n ")), QString());
}

}  // namespace
}  // namespace kestrovan::storage
