// Helpers for the profile store tests: a temporary folder, raw SQL on a file,
// a fixed clock, and a child process that holds the database open.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kestrovan/storage/db.h"

namespace kestrovan::storage::testing {

struct TempFolder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    QString db() const { return path(QStringLiteral("kestrovan.db")); }
};

inline std::chrono::system_clock::time_point at_utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int us = 0) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + microseconds{us};
}

// A clock that answers `start` and steps by `step` on every call.
struct SteppingClock {
    std::chrono::system_clock::time_point next;
    std::chrono::microseconds step{0};
    Clock clock() {
        return [this] {
            const auto now = next;
            next += step;
            return now;
        };
    }
};

// Raw access to a database file on a connection of its own.
class RawDb {
public:
    explicit RawDb(const QString& path) {
        if (sqlite3_open(path.toUtf8().constData(), &_db) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path.toStdString();
        sqlite3_busy_timeout(_db, 5000);
    }
    ~RawDb() { sqlite3_close_v2(_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (err ? err : "?");
            sqlite3_free(err);
        }
    }
    // First column of the first row, or absent (no row or NULL).
    std::optional<std::string> scalar(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(_db);
            return std::nullopt;
        }
        std::optional<std::string> out;
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return out;
    }
    long count(const std::string& table) { return std::stol(scalar("SELECT count(*) FROM " + table).value_or("0")); }
    sqlite3* handle() { return _db; }

private:
    sqlite3* _db = nullptr;
};

// A forked process that keeps the database open until release(). With
// `exclusive` it holds the engine's exclusive lock (locking_mode EXCLUSIVE
// after a write), so no other connection can read or write; without it, it
// is a plain reader that keeps its shared-memory lock, as a running copy of
// the program does.
class HolderProcess {
public:
    HolderProcess(const QString& path, bool exclusive) {
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe");
        const std::string p = path.toStdString();
        _pid = ::fork();
        if (_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            sqlite3* db = nullptr;
            int rc = sqlite3_open(p.c_str(), &db);
            const char* sql = exclusive ? "PRAGMA locking_mode=EXCLUSIVE;"
                                          "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('held', 'yes');"
                                        : "SELECT count(*) FROM app_settings;";
            if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            const char status = rc == SQLITE_OK ? 'r' : 'x';
            (void)!::write(ready[1], &status, 1);
            char c;
            (void)!::read(go[0], &c, 1);
            ::_exit(0);  // no close: the log stays as a crash would leave it
        }
        ::close(ready[1]);
        ::close(go[0]);
        _go = go[1];
        char status = 'x';
        (void)!::read(ready[0], &status, 1);
        ::close(ready[0]);
        _ok = status == 'r';
    }
    ~HolderProcess() { release(); }
    bool ok() const { return _ok; }
    void release() {
        if (_pid <= 0) return;
        ::close(_go);
        int st = 0;
        ::waitpid(_pid, &st, 0);
        _pid = -1;
    }

private:
    pid_t _pid = -1;
    int _go = -1;
    bool _ok = false;
};

}  // namespace kestrovan::storage::testing
