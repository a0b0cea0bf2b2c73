// Profile database primitives.
#include "kestrovan/storage/db.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <QDateTime>

#include <sqlite3.h>

#include "kestrovan/paths.h"
#include "kestrovan/storage/db_platform.h"

namespace kestrovan::storage {

namespace fs = std::filesystem;

namespace {

// Wraps the SQLite C API so that handles release themselves and result codes become SqliteError.
// open_db builds a Connection, runs the caller's schema step and only then turns on damage
// reporting; statements prepared afterwards inherit it. Engine errors then pass through
// checked_error, which informs the one process-wide listener before the exception leaves. The
// recovery helpers work on paths: quick_check_db examines a file, and reset_corrupt_db moves it
// aside together with its sidecars.
constexpr const char* CLOSED_TEXT = "Cannot operate on a closed database.";

SqliteError engine_error(sqlite3* db, int rc) {
    // There is no handle when the engine could not allocate one, so the text comes from the code
    // alone.
    if (db == nullptr) return SqliteError(rc, sqlite3_errstr(rc));
    // The connection holds only its latest error, so this must run before another call on it.
    // Extended code 266, for example, keeps its detail here and still has primary code 266 & 0xff
    // = 10, SQLITE_IOERR.
    const int ext = sqlite3_extended_errcode(db);
    return SqliteError(ext != 0 ? ext : rc, sqlite3_errmsg(db));
}

struct Listener {
    std::mutex lock;
    DamageListener listener;
};

Listener& damage_listener() {
    static auto* l = new Listener;  // never released: errors may come from threads still running at exit
    return *l;
}

void tell_if_damaged(sqlite3* db, const SqliteError& error) noexcept {
    if (!error.damaged() || db == nullptr) return;
    // A throwing listener must not replace the engine error that is about to be raised, so
    // everything is swallowed here.
    try {
        // The listener is copied under the lock and called after its release, so it may itself
        // call set_damage_listener without a deadlock.
        DamageListener listener;
        {
            Listener& l = damage_listener();
            std::lock_guard guard(l.lock);
            listener = l.listener;
        }
        const char* file = sqlite3_db_filename(db, "main");
        if (listener && file != nullptr) listener(QString::fromUtf8(file), error.what());
    } catch (...) {
    }
}

// The engine error of `rc`; one of a watched connection that finds the file
// damaged is told to the listener first.
SqliteError checked_error(sqlite3* db, int rc, bool watched) {
    // The message is copied before the listener runs, so nothing the listener does can change the
    // error raised.
    SqliteError error = engine_error(db, rc);
    if (watched) tell_if_damaged(db, error);
    return error;
}

}  // namespace

// Rethrows the cause to find its real type. The specific handlers must stand before
// std::exception, which would otherwise catch them too. Only an engine error yields a code, so for
// other causes in_use() and damaged() are both false.
StoreUnavailableError::Described StoreUnavailableError::describe(const std::exception_ptr& cause) {
    if (!cause) return {"unknown error", std::nullopt};
    try {
        std::rethrow_exception(cause);
    } catch (const SqliteError& e) {
        return {std::string("SqliteError: ") + e.what(), e.primary_code()};
    } catch (const std::system_error& e) {
        return {std::string("OSError: ") + e.what(), std::nullopt};
    } catch (const std::exception& e) {
        return {std::string("Error: ") + e.what(), std::nullopt};
    } catch (...) {
        return {"unknown error", std::nullopt};
    }
}

namespace {

// Does not follow links, so a dangling link still counts as a taken name. A path whose status
// cannot be read counts as absent.
bool exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

void remove_quietly(const std::string& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace

// Compares the low byte, so extended forms count as well: SQLITE_CORRUPT_VTAB is 267, and 267 &
// 0xff = 11, SQLITE_CORRUPT.
bool SqliteError::damaged() const {
    const int primary = primary_code();
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// ---- Statement -------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept : _db(other._db), _stmt(other._stmt), _watched(other._watched) {
    // Leaves the source empty so that only one object finalizes the statement.
    other._stmt = nullptr;
}

Statement::~Statement() {
    if (_stmt != nullptr) sqlite3_finalize(_stmt);
}

void Statement::raise(int rc) const { throw checked_error(_db, rc, _watched); }

Statement& Statement::bind_text(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the bytes, which is needed because utf8 dies on
    // return. A null QString is bound as empty text; only an absent optional becomes NULL.
    const int rc = sqlite3_bind_text(_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) raise(rc);
    return *this;
}

Statement& Statement::bind_text(int index, const std::optional<QString>& value) {
    return value ? bind_text(index, *value) : bind_null(index);
}

Statement& Statement::bind_utf8(int index, const char* utf8, qsizetype size) {
    // The engine would take a null pointer as NULL, so "" stands in to keep it text; size must
    // then be 0.
    const int rc = sqlite3_bind_text(_stmt, index, utf8 ? utf8 : "", static_cast<int>(size), SQLITE_STATIC);
    if (rc != SQLITE_OK) raise(rc);
    return *this;
}

Statement& Statement::bind_int(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(_stmt, index, value);
    if (rc != SQLITE_OK) raise(rc);
    return *this;
}

Statement& Statement::bind_int(int index, const std::optional<std::int64_t>& value) {
    return value ? bind_int(index, *value) : bind_null(index);
}

Statement& Statement::bind_real(int index, const std::optional<double>& value) {
    if (!value) return bind_null(index);
    const int rc = sqlite3_bind_double(_stmt, index, *value);
    if (rc != SQLITE_OK) raise(rc);
    return *this;
}

Statement& Statement::bind_null(int index) {
    const int rc = sqlite3_bind_null(_stmt, index);
    if (rc != SQLITE_OK) raise(rc);
    return *this;
}

// After false the statement has not been reset: call reset() before binding new values.
bool Statement::step() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The error is taken before the reset, which may change what the connection reports. The reset
    // then ends the failed run so that it holds no locks.
    const SqliteError error = checked_error(_db, rc, _watched);
    sqlite3_reset(_stmt);
    throw error;
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // The result is ignored because it only repeats a failure that step() has already raised.
    sqlite3_reset(_stmt);
    // A parameter left unbound in the next run is then NULL, not the previous run's value.
    sqlite3_clear_bindings(_stmt);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(_stmt, column) == SQLITE_NULL; }

std::optional<QString> Statement::text(int column) const {
    if (is_null(column)) return std::nullopt;
    // The text is fetched before its size, so the size counts the UTF-8 form. Passing the size
    // also keeps embedded NUL characters.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    const int size = sqlite3_column_bytes(_stmt, column);
    return QString::fromUtf8(data, size);
}

std::optional<std::string_view> Statement::utf8(int column) const {
    if (is_null(column)) return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    const int size = sqlite3_column_bytes(_stmt, column);
    return std::string_view(data ? data : "", static_cast<size_t>(size));
}

// Only NULL is absent. The engine converts other types, so the text "12ab" reads as 12.
std::optional<std::int64_t> Statement::int64(int column) const {
    if (is_null(column)) return std::nullopt;
    return sqlite3_column_int64(_stmt, column);
}

std::optional<double> Statement::real(int column) const {
    if (is_null(column)) return std::nullopt;
    return sqlite3_column_double(_stmt, column);
}

// ---- Connection ------------------------------------------------------------

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // sqlite3_close_v2 puts off the real close until the last statement is finalized, so a
        // Statement may outlive its Connection.
        if (_db != nullptr) sqlite3_close_v2(_db);
        _db = other._db;
        _watched = other._watched;
        other._db = nullptr;
    }
    return *this;
}

Connection::~Connection() {
    if (_db != nullptr) sqlite3_close_v2(_db);
}

sqlite3* Connection::checked() const {
    if (_db == nullptr) throw SqliteError(SQLITE_MISUSE, CLOSED_TEXT);
    return _db;
}

void Connection::exec(std::string_view sql) {
    sqlite3* db = checked();
    // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
    const std::string text(sql);
    const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) raise(db, rc);
}

void Connection::raise(sqlite3* db, int rc) const { throw checked_error(db, rc, _watched); }

// Compiles only the first statement in sql; text after it is ignored. Use exec() for several.
Statement Connection::prepare(std::string_view sql) {
    sqlite3* db = checked();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (stmt != nullptr) sqlite3_finalize(stmt);
        raise(db, rc);
    }
    // The watch flag is copied here, so a statement prepared before watch_for_damage() stays
    // unwatched.
    return Statement(db, stmt, _watched);
}

void Connection::close() {
    if (_db == nullptr) return;
    sqlite3_close_v2(_db);
    _db = nullptr;
}

bool Connection::in_transaction() const { return _db != nullptr && sqlite3_get_autocommit(_db) == 0; }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(checked()); }

void Connection::commit() {
    // in_transaction() is false on a closed connection, so without this check a commit after
    // close() would pass silently.
    checked();
    if (in_transaction()) exec("COMMIT");
}

// ---- WriteTransaction ------------------------------------------------------

WriteTransaction::WriteTransaction(Connection& conn) : _conn(conn) { _conn.exec("BEGIN"); }

WriteTransaction::~WriteTransaction() {
    // Some errors make the engine roll back by itself, so the transaction may already be over. The
    // raw call is used because exec() throws, which a destructor must not do.
    if (!_done && _conn.is_open() && _conn.in_transaction())
        sqlite3_exec(_conn.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void WriteTransaction::commit() {
    _conn.exec("COMMIT");
    // Set only after COMMIT succeeded; a commit that fails as busy leaves the transaction open for
    // the destructor to roll back.
    _done = true;
}

// ---- StoreUnavailableError -------------------------------------------------

StoreUnavailableError::StoreUnavailableError(const QString& path, std::exception_ptr cause)
    : StoreUnavailableError(path, cause, describe(cause)) {}

StoreUnavailableError::StoreUnavailableError(const QString& path, std::exception_ptr cause, Described described)
    : std::runtime_error("Cannot open database at " + path.toStdString() + ": " + described.text),
      _path(path),
      _cause(std::move(cause)),
      _cause_text(std::move(described.text)),
      _engine_code(described.code) {}

bool StoreUnavailableError::in_use() const {
    return _engine_code && (*_engine_code == SQLITE_BUSY || *_engine_code == SQLITE_LOCKED);
}

// Works by exclusion: codes not listed count as damage, including SQLITE_ERROR from a failed
// schema statement. This is wider than SqliteError::damaged(). A code that says nothing about the
// content belongs in the list, since a true answer suggests a reset.
bool StoreUnavailableError::damaged() const {
    if (!_engine_code) return false;
    switch (*_engine_code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_AUTH:
    case SQLITE_INTERRUPT:
    case SQLITE_NOLFS:
        return false;
    default:
        return true;
    }
}

// ---- open / reset / probe --------------------------------------------------

void set_damage_listener(DamageListener listener) {
    Listener& l = damage_listener();
    std::lock_guard guard(l.lock);
    l.listener = std::move(listener);
}

Connection open_db(const QString& path, const InitSchema& init_schema, int busy_timeout_ms) {
    const std::string p = path.toStdString();
    Connection conn;
    try {
        // A bare file name has no parent, and then no folder is made.
        const std::string parent = fs::path(p).parent_path().string();
        if (!parent.empty()) platform::make_private_dirs(parent);
        platform::create_private_file(p);  // the engine's sidecars take this file's mode
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
        // The handle is wrapped before rc is checked, because a failed open usually still returns
        // one that must be closed.
        conn = Connection(db);
        if (rc != SQLITE_OK) throw engine_error(db, rc);
        sqlite3_extended_result_codes(db, 1);
        // Set before the journal change, which can itself meet another program's lock and should
        // wait for it.
        sqlite3_busy_timeout(db, busy_timeout_ms);
        // Opening is lazy, so a file that is not a database usually shows itself at this first
        // access.
        conn.exec("PRAGMA journal_mode=WAL");
        init_schema(conn);
        // Comes last so that a failure to open reaches the caller only, and not the listener as
        // well.
        conn.watch_for_damage();
    } catch (const SqliteError&) {
        conn.close();
        throw StoreUnavailableError(path, std::current_exception());
    } catch (const std::system_error&) {
        conn.close();
        throw StoreUnavailableError(path, std::current_exception());
    }
    return conn;
}

std::optional<QString> reset_corrupt_db(const QString& path, std::chrono::system_clock::time_point now) {
    const std::string p = path.toStdString();
    const std::string wal = p + "-wal";
    const std::string shm = p + "-shm";
    // A running program still has it open: its data is live, not damaged.
    if (platform::locked_by_other_process(p) || platform::locked_by_other_process(shm))
        throw std::system_error(EBUSY, std::generic_category(), "Database '" + p + "' is in use by another program");

    // The main file is gone, so its leftover sidecars are removed before a new database can take
    // the same name.
    if (!exists(p)) {
        remove_quietly(wal);
        remove_quietly(shm);
        return std::nullopt;
    }

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::string stamp =
        QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    const std::string base = p + ".corrupt-" + stamp;
    std::string backup;
    // Tries base, base-2, base-3 and so on up to 10000, so two resets within one second get
    // separate names. A candidate is skipped when its sidecar names are taken, and a false answer
    // from the rename moves on to the next.
    for (int n = 1;; ++n) {
        if (n > 10000)
            throw std::system_error(EEXIST, std::generic_category(), "No free backup name for '" + p + "'");
        const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
        if (exists(candidate) || exists(candidate + "-wal") || exists(candidate + "-shm")) continue;
        if (platform::rename_no_replace(p, candidate)) {
            backup = candidate;
            break;
        }
    }
    // The sidecars go with the backup so its committed log is kept; when one
    // cannot move it is deleted, so it can never be replayed into a new file.
    for (const auto& [from, to] : {std::pair{wal, backup + "-wal"}, std::pair{shm, backup + "-shm"}}) {
        if (!exists(from)) continue;
        bool moved = false;
        // The main file has already moved, so an error here must not escape and cost the caller
        // the backup path.
        try {
            moved = platform::rename_no_replace(from, to);
        } catch (const std::system_error&) {
        }
        if (!moved) remove_quietly(from);
    }
    return QString::fromStdString(backup);
}

std::optional<QString> quick_check_db(const QString& path, int busy_timeout_ms) {
    const std::string p = path.toStdString();
    if (!exists(p)) return std::nullopt;
    sqlite3* db = nullptr;
    // Without the create flag, a file that vanishes after the test above is not made anew.
    const int rc = sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // This connection is never watched: damage is returned to the caller and not told to the
    // listener.
    Connection conn(db);
    try {
        if (rc != SQLITE_OK) throw engine_error(db, rc);
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, busy_timeout_ms);
        // The argument 1 stops the check at the first problem. A sound file gives the single row
        // "ok".
        Statement st = conn.prepare("PRAGMA quick_check(1)");
        if (!st.step()) return std::nullopt;
        const QString first = st.text(0).value_or(QString());
        if (first == QLatin1String("ok")) return std::nullopt;
        return first;
    } catch (const SqliteError& e) {
        if (!e.damaged()) return std::nullopt;  // busy or unreadable: no finding about the content
        return QString::fromUtf8(e.what());
    }
}

bool dir_is_writable(const QString& dir) {
    const std::string d = dir.toStdString();
    // The process id keeps two running programs from deleting each other's probe.
    const std::string probe =
        (fs::path(d) / (std::string(WRITE_PROBE_PREFIX) + std::to_string(platform::process_id()))).string();
    bool ok = false;
    try {
        platform::make_private_dirs(d);
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (out) {
            out << 'x';
            // The byte may sit in the stream's buffer until close(), so a full disk may show only
            // in the test after it.
            out.close();
            ok = !out.fail();
        }
    } catch (const std::system_error&) {
        ok = false;
    }
    remove_quietly(probe);
    return ok;
}

FileFault db_file_fault(const QString& path) {
    const std::string p = path.toStdString();
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);  // a link is judged by what it names
    // A status that cannot be read gives None too, so None does not prove that the file is usable.
    if (ec || !fs::exists(status)) return FileFault::None;
    if (!fs::is_regular_file(status)) return FileFault::NotRegular;
    return platform::can_read_write(p) ? FileFault::None : FileFault::NoAccess;
}

QString default_db_path() { return join_path(user_data_dir(QStringLiteral("Kestrovan")), QString::fromLatin1(DB_FILENAME)); }

// ---- time stamps and text ----------------------------------------------------

std::chrono::system_clock::time_point system_now() { return std::chrono::system_clock::now(); }

QString utc_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // floor rounds towards the past, which keeps times before the epoch right: one second before
    // it gives day -1 plus 86399 s, printed as 23:59:59.
    const auto us = floor<microseconds>(when);
    const auto day = floor<days>(us);
    const year_month_day ymd{day};
    const hh_mm_ss hms{us - day};
    const long long frac = hms.subseconds().count();
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<long long>(hms.hours().count()), static_cast<long long>(hms.minutes().count()),
                          static_cast<long long>(hms.seconds().count()));
    // The fraction is padded to six digits, so 1500 microseconds print as ".001500". n is the
    // length so far, where the next part is appended.
    if (frac != 0) n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%06lld", frac);
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "+00:00");
    return QString::fromLatin1(buf);
}

namespace {
bool is_space(char32_t c) { return (c >= 0x1c && c <= 0x1f) || QChar::isSpace(c); }
}  // namespace

QString strip_space(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_space(text.at(begin).unicode())) ++begin;
    while (end > begin && is_space(text.at(end - 1).unicode())) --end;
    // For text that is all white space begin has reached end, so the result is empty.
    return text.mid(begin, end - begin);
}

}  // namespace kestrovan::storage
