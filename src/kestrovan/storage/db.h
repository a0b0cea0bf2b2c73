// Profile database primitives: a thin SQLite connection wrapper, the one
// opening function every store goes through, the typed open failure, and the
// damaged-file recovery helpers that start-up uses.
//
// Threads: a Connection is not locked by itself; its owning store holds its
// own lock around every use. The free functions keep no state.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrovan::storage {

inline constexpr int BUSY_TIMEOUT_MS = 5000;
inline constexpr const char* DB_FILENAME = "kestrovan.db";
inline constexpr const char* WRITE_PROBE_PREFIX = ".kestrovan-write-probe-";

// An error reported by the database engine. `code()` is the extended result
// code; `primary_code()` its low byte (SQLITE_BUSY, SQLITE_NOTADB, ...).
class SqliteError : public std::runtime_error {
public:
    SqliteError(int extended_code, const std::string& message)
        : std::runtime_error(message), _code(extended_code) {}
    int code() const { return _code; }
    int primary_code() const { return _code & 0xff; }
    // The file's content is damaged (malformed or not a database), as
    // opposed to busy, unreadable or full.
    bool damaged() const;

private:
    int _code;
};

class Connection;

// A prepared statement of one Connection. Parameters are 1-based, columns
// 0-based. Text is bound and read as UTF-8.
class Statement final {
public:
    // `watched`: an error that finds the file damaged is told to the damage
    // listener (below).
    Statement(sqlite3* db, sqlite3_stmt* stmt, bool watched = false) : _db(db), _stmt(stmt), _watched(watched) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    Statement& bind_text(int index, const QString& value);
    Statement& bind_text(int index, const std::optional<QString>& value);  // absent: NULL
    // Binds UTF-8 text without copying it: the bytes must stay alive and
    // unchanged until the statement has been reset or rebound.
    Statement& bind_utf8(int index, const char* utf8, qsizetype size);
    Statement& bind_int(int index, std::int64_t value);
    Statement& bind_int(int index, const std::optional<std::int64_t>& value);
    Statement& bind_real(int index, const std::optional<double>& value);
    Statement& bind_null(int index);

    // One step: true when a row is ready, false when done. Raises SqliteError.
    bool step();
    // Steps to the end, ignoring rows.
    void run();
    // Ready for another run with new parameters.
    void reset();

    bool is_null(int column) const;
    std::optional<QString> text(int column) const;
    // The column's UTF-8 bytes, valid until the next step or reset.
    std::optional<std::string_view> utf8(int column) const;
    std::optional<std::int64_t> int64(int column) const;
    std::optional<double> real(int column) const;

private:
    [[noreturn]] void raise(int rc) const;
    sqlite3* _db;
    sqlite3_stmt* _stmt;
    bool _watched;
};

// One SQLite connection. Owns the handle; destruction closes it. After close()
// every operation raises SqliteError "Cannot operate on a closed database.".
class Connection final {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) : _db(db) {}
    Connection(Connection&& other) noexcept : _db(other._db), _watched(other._watched) { other._db = nullptr; }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs one or more statements with no parameters.
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql);
    void close();
    bool is_open() const { return _db != nullptr; }
    // True while a transaction is open (not in autocommit mode).
    bool in_transaction() const;
    // Commits when a transaction is open; does nothing otherwise.
    void commit();
    std::int64_t last_insert_rowid() const;
    sqlite3* handle() const { return _db; }
    // From now on an error of this connection or its statements that finds
    // the file damaged is told to the damage listener; open_db sets it once
    // the file has opened.
    void watch_for_damage() { _watched = true; }

private:
    sqlite3* checked() const;
    [[noreturn]] void raise(sqlite3* db, int rc) const;
    sqlite3* _db = nullptr;
    bool _watched = false;
};

// One write operation: BEGIN on construction (deferred), COMMIT on commit(),
// ROLLBACK when destroyed uncommitted (an error left the operation).
class WriteTransaction final {
public:
    explicit WriteTransaction(Connection& conn);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit();

private:
    Connection& _conn;
    bool _done = false;
};

// The profile database could not be opened or initialised. `cause()` is the
// engine error (SqliteError) or operating-system error (std::system_error).
class StoreUnavailableError : public std::runtime_error {
public:
    StoreUnavailableError(const QString& path, std::exception_ptr cause);

    const QString& path() const { return _path; }
    std::exception_ptr cause() const { return _cause; }
    // "SqliteError: file is not a database" or "OSError: ...".
    const std::string& cause_text() const { return _cause_text; }
    // The engine's primary result code when the cause is an engine error.
    std::optional<int> engine_code() const { return _engine_code; }

    // Another program holds the file locked (busy or locked): the data is
    // probably fine and must never be reset.
    bool in_use() const;
    // The file is not a database, is malformed, or its schema could not be set
    // up: a backup-and-reset may help. False for in-use files and for I/O,
    // permission and out-of-space failures.
    bool damaged() const;

private:
    struct Described {
        std::string text;
        std::optional<int> code;
    };
    static Described describe(const std::exception_ptr& cause);
    StoreUnavailableError(const QString& path, std::exception_ptr cause, Described described);

    QString _path;
    std::exception_ptr _cause;
    std::string _cause_text;
    std::optional<int> _engine_code;
};

using InitSchema = std::function<void(Connection&)>;

// Told of every engine error that finds a database file damaged
// (SqliteError::damaged()) in an operation of a connection that open_db
// made, with the file's full path and the engine's message. A failure to
// open is not told: it is a StoreUnavailableError for the caller. Runs on the
// failing thread, under the store's lock: it must be quick and never throw.
using DamageListener = std::function<void(const QString& db_path, const std::string& what)>;
// Replaces the listener (empty: none). Any thread.
void set_damage_listener(DamageListener listener);

// Creates the parent folder (private to the user), opens `path` read-write
// (creating it private to the user), sets the busy time-out and the WAL
// journal and runs init_schema. Engine and operating-system errors become
// StoreUnavailableError; other errors of init_schema pass through unchanged.
// The connection is closed before any error leaves.
Connection open_db(const QString& path, const InitSchema& init_schema, int busy_timeout_ms = BUSY_TIMEOUT_MS);

// Moves a damaged database aside as "<name>.corrupt-YYYYMMDD-HHMMSS" (local
// time of `now`), with its "-wal" and "-shm" moved to "<backup>-wal" and
// "<backup>-shm" so the backup opens with every commit. An existing backup is
// never replaced: a "-2", "-3", ... suffix is added. Returns the backup path,
// or none when there was no file; leftover sidecars of a missing file are
// deleted. Raises std::system_error when the rename fails, and EBUSY without
// touching anything when another process has the database open.
std::optional<QString> reset_corrupt_db(
    const QString& path, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// SQLite's quick_check of the database at `path` on a read-only connection
// of its own: absent when the file is sound, else the first problem found.
// A file that cannot be opened or read as a database answers its error text;
// a busy or missing file answers absent.
std::optional<QString> quick_check_db(const QString& path, int busy_timeout_ms = BUSY_TIMEOUT_MS);

// True when `dir` can be created (private to the user) and a probe file can be
// written in it. The probe is always removed.
bool dir_is_writable(const QString& dir);

// What is wrong with the database file at `path` itself, when something is:
// it is not a regular file (a folder, say), or this process may not read and
// write it. None when it is missing or a regular file it may use.
enum class FileFault { None, NotRegular, NoAccess };
FileFault db_file_fault(const QString& path);

// user_data_dir("Kestrovan") joined with "kestrovan.db".
QString default_db_path();

// The clock the stores take their time stamps from; injectable for tests.
using Clock = std::function<std::chrono::system_clock::time_point()>;
std::chrono::system_clock::time_point system_now();

// "YYYY-MM-DDTHH:MM:SS.ffffff+00:00" in UTC; the point and fraction are left
// out when the microseconds are zero.
QString utc_timestamp(std::chrono::system_clock::time_point when);

// Trims white space at both ends as Unicode defines it, U+001C..U+001F included.
QString strip_space(const QString& text);

}  // namespace kestrovan::storage
