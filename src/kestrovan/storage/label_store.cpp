// Label store.
#include "kestrovan/storage/label_store.h"

#include "kestrovan/errors.h"

namespace kestrovan::storage {

// Stores one label per MAC address in the device_labels table, with the time of its last change.
// The constructor opens the database and hands open_db a callback that creates the table, so the
// other methods can count on it. Lookups and writes upper-case the MAC first, so their keys meet
// whatever case the caller used. Each method takes the object's lock before it uses the
// connection, and each write ends with a commit.
LabelStore::LabelStore(std::optional<QString> db_path, Clock clock)
    : _path(db_path ? *db_path : default_db_path()), _clock(std::move(clock)) {
    _conn = open_db(_path, [this](Connection& conn) { _init_db(conn); });
}

// Works on the connection passed in, because _conn is assigned only after open_db returns.
void LabelStore::_init_db(Connection& conn) {
    std::lock_guard guard(_lock);
    conn.exec(
        "CREATE TABLE IF NOT EXISTS device_labels ("
        "mac TEXT PRIMARY KEY, label TEXT NOT NULL, updated_at TEXT NOT NULL)");
    conn.commit();
}

std::optional<QString> LabelStore::get(const std::optional<QString>& mac) {
    if (!mac) return std::nullopt;
    const QString key = mac->toUpper();
    std::optional<QString> label;
    {
        std::lock_guard guard(_lock);
        Statement st = _conn.prepare("SELECT label FROM device_labels WHERE mac = ?");
        st.bind_text(1, key);
        if (st.step()) label = st.text(0);
    }
    return label;
}

void LabelStore::set(const std::optional<QString>& mac, const QString& label) {
    if (!mac) throw ValueError(std::string(NO_MAC_LABEL_TEXT));
    // The checks and the clock call come before the lock, so other threads do not wait for them.
    const QString trimmed = strip_space(label);
    if (trimmed.isEmpty()) throw ValueError(std::string(BLANK_LABEL_TEXT));
    const QString stamp = utc_timestamp(_clock());
    const QString key = mac->toUpper();

    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    Statement st = _conn.prepare(
        "INSERT INTO device_labels (mac, label, updated_at) VALUES (?, ?, ?) "
        "ON CONFLICT(mac) DO UPDATE SET label = excluded.label, updated_at = excluded.updated_at");
    st.bind_text(1, key).bind_text(2, trimmed).bind_text(3, stamp);
    st.run();
    tx.commit();
}

void LabelStore::delete_(const std::optional<QString>& mac) {
    if (!mac) throw ValueError(std::string(NO_MAC_DELETE_TEXT));
    const QString key = mac->toUpper();
    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    // A MAC without a label matches no row, and the call still commits without an error.
    Statement st = _conn.prepare("DELETE FROM device_labels WHERE mac = ?");
    st.bind_text(1, key);
    st.run();
    tx.commit();
}

std::map<QString, QString> LabelStore::all() {
    std::map<QString, QString> out;
    std::lock_guard guard(_lock);
    Statement st = _conn.prepare("SELECT mac, label FROM device_labels");
    while (st.step()) out.emplace(st.text(0).value_or(QString()), st.text(1).value_or(QString()));
    return out;
}

void LabelStore::clear_all() {
    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    _conn.prepare("DELETE FROM device_labels").run();
    tx.commit();
}

void LabelStore::close() {
    std::lock_guard guard(_lock);
    _conn.close();
}

}  // namespace kestrovan::storage
