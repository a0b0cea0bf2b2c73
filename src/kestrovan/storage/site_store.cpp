// Site store and site snapshots.
#include "kestrovan/storage/site_store.h"

#include <set>

#include <QList>
#include <QStringList>

#include "kestrovan/errors.h"

namespace kestrovan::storage {

namespace {

constexpr const char* SITE_COLUMNS =
    "id, name, subnet, created_at, last_scanned, dhcp_pool_start, dhcp_pool_end, last_device_count";

constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS sites ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, subnet TEXT NOT NULL, "
    "created_at TEXT NOT NULL, last_scanned TEXT);"
    "CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS site_snapshots ("
    "site_id INTEGER PRIMARY KEY, scanned_at TEXT NOT NULL, subnet TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS snapshot_devices ("
    "site_id INTEGER NOT NULL, seq INTEGER NOT NULL, ip TEXT, mac TEXT, hostname TEXT, vendor TEXT, "
    "os_hint TEXT, status TEXT, latency REAL, ports TEXT);"
    "CREATE INDEX IF NOT EXISTS idx_snapshot_devices_site ON snapshot_devices(site_id);";

// Columns added to older `sites` tables, in this order.
constexpr std::pair<const char*, const char*> LATER_COLUMNS[] = {
    {"dhcp_pool_start", "TEXT"},
    {"dhcp_pool_end", "TEXT"},
    {"last_device_count", "INTEGER"},
};

bool is_space(char32_t c) { return (c >= 0x1c && c <= 0x1f) || QChar::isSpace(c); }

// A whole decimal number with optional sign and surrounding white space;
// digits of any script. Raises ValueError otherwise.
std::int64_t parse_int(const QString& text) {
    const QList<uint> cps = text.toUcs4();
    qsizetype i = 0;
    qsizetype end = cps.size();
    while (i < end && is_space(cps[i])) ++i;
    while (end > i && is_space(cps[end - 1])) --end;
    bool negative = false;
    if (i < end && (cps[i] == '+' || cps[i] == '-')) negative = cps[i++] == '-';
    if (i == end) throw ValueError(QStringLiteral("invalid literal for int() with base 10: '%1'").arg(text));
    std::int64_t value = 0;
    for (; i < end; ++i) {
        const int d = QChar::isDigit(cps[i]) ? QChar::digitValue(cps[i]) : -1;
        if (d < 0 || d > 9 || value > (INT64_MAX - d) / 10)
            throw ValueError(QStringLiteral("invalid literal for int() with base 10: '%1'").arg(text));
        value = value * 10 + d;
    }
    return negative ? -value : value;
}

Site read_site(const Statement& st) {
    Site s;
    s.id = st.int64(0).value_or(0);
    s.name = st.text(1).value_or(QString());
    s.subnet = st.text(2).value_or(QString());
    s.created_at = st.text(3).value_or(QString());
    s.last_scanned = st.text(4);
    s.dhcp_pool_start = st.text(5);
    s.dhcp_pool_end = st.text(6);
    s.last_device_count = st.int64(7);
    return s;
}

QString join_ports(const std::vector<int>& ports) {
    QString out;
    for (size_t i = 0; i < ports.size(); ++i) {
        if (i) out += QLatin1Char(',');
        out += QString::number(ports[i]);
    }
    return out;
}

std::vector<int> split_ports(const std::optional<QString>& text) {
    std::vector<int> ports;
    if (!text || text->isEmpty()) return ports;
    for (const QString& piece : text->split(QLatin1Char(','))) {
        if (piece.isEmpty()) continue;
        ports.push_back(static_cast<int>(parse_int(piece)));
    }
    return ports;
}

QString or_empty(const std::optional<QString>& v) { return v.value_or(QString()); }

}  // namespace

SiteStore::SiteStore(std::optional<QString> db_path, Clock clock)
    : _path(db_path ? *db_path : default_db_path()), _clock(std::move(clock)) {
    _conn = open_db(_path, [this](Connection& conn) { _init_db(conn); });
}

void SiteStore::_init_db(Connection& conn) {
    std::lock_guard guard(_lock);
    conn.exec(SCHEMA);
    std::set<QString> have;
    {
        Statement st = conn.prepare("PRAGMA table_info(sites)");
        while (st.step()) have.insert(st.text(1).value_or(QString()));
    }
    for (const auto& [name, type] : LATER_COLUMNS) {
        if (have.count(QString::fromLatin1(name))) continue;
        conn.exec(std::string("ALTER TABLE sites ADD COLUMN ") + name + " " + type);
    }
    conn.commit();
}

Site SiteStore::create(const QString& name, const QString& subnet) {
    const QString trimmed = strip_space(name);
    if (trimmed.isEmpty()) throw ValueError(std::string(BLANK_SITE_NAME_TEXT));
    const QString stamp = utc_timestamp(_clock());

    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    Site site = _insert_site(trimmed, subnet, stamp);
    tx.commit();
    return site;
}

Site SiteStore::_insert_site(const QString& trimmed, const QString& subnet, const QString& stamp) {
    Statement st = _conn.prepare("INSERT INTO sites (name, subnet, created_at) VALUES (?, ?, ?)");
    st.bind_text(1, trimmed).bind_text(2, subnet).bind_text(3, stamp);
    st.run();
    Site site;
    site.id = _conn.last_insert_rowid();
    site.name = trimmed;
    site.subnet = subnet;
    site.created_at = stamp;
    return site;
}

void SiteStore::rename(std::int64_t site_id, const QString& new_name) {
    const QString trimmed = strip_space(new_name);
    if (trimmed.isEmpty()) throw ValueError(std::string(BLANK_SITE_NAME_TEXT));
    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    Statement st = _conn.prepare("UPDATE sites SET name = ? WHERE id = ?");
    st.bind_text(1, trimmed).bind_int(2, site_id);
    st.run();
    tx.commit();
}

void SiteStore::update_scan(std::int64_t site_id, const QString& subnet, std::optional<std::int64_t> device_count) {
    const QString stamp = utc_timestamp(_clock());
    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    if (device_count) {
        Statement st =
            _conn.prepare("UPDATE sites SET subnet = ?, last_scanned = ?, last_device_count = ? WHERE id = ?");
        st.bind_text(1, subnet).bind_text(2, stamp).bind_int(3, *device_count).bind_int(4, site_id);
        st.run();
    } else {
        Statement st = _conn.prepare("UPDATE sites SET subnet = ?, last_scanned = ? WHERE id = ?");
        st.bind_text(1, subnet).bind_text(2, stamp).bind_int(3, site_id);
        st.run();
    }
    tx.commit();
}

void SiteStore::delete_(std::int64_t site_id) {
    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    _conn.prepare("DELETE FROM sites WHERE id = ?").bind_int(1, site_id).run();
    _conn.prepare("DELETE FROM app_settings WHERE key = ? AND value = ?")
        .bind_text(1, CURRENT_SITE_KEY)
        .bind_text(2, QString::number(site_id))
        .run();
    _conn.prepare("DELETE FROM snapshot_devices WHERE site_id = ?").bind_int(1, site_id).run();
    _conn.prepare("DELETE FROM site_snapshots WHERE site_id = ?").bind_int(1, site_id).run();
    tx.commit();
}

void SiteStore::save_snapshot(std::int64_t site_id, const QString& subnet, const std::vector<DeviceEntry>& devices,
                              const std::optional<QString>& scanned_at) {
    const QString stamp = scanned_at && !scanned_at->isEmpty() ? *scanned_at : utc_timestamp(_clock());
    struct Row {
        QString ip;
        std::optional<QString> mac;
        QString hostname, vendor, os_hint, status;
        std::optional<double> latency;
        QString ports;
    };
    std::vector<Row> rows;
    rows.reserve(devices.size());
    for (const DeviceEntry& d : devices)
        rows.push_back({d.ip, d.mac, d.hostname, d.vendor, d.os_hint, d.status, d.latency_ms, join_ports(d.ports)});

    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    _conn.prepare("DELETE FROM snapshot_devices WHERE site_id = ?").bind_int(1, site_id).run();
    _conn.prepare(
            "INSERT INTO site_snapshots (site_id, scanned_at, subnet) VALUES (?, ?, ?) "
            "ON CONFLICT(site_id) DO UPDATE SET scanned_at = excluded.scanned_at, subnet = excluded.subnet")
        .bind_int(1, site_id)
        .bind_text(2, stamp)
        .bind_text(3, subnet)
        .run();
    if (!rows.empty()) {
        Statement insert = _conn.prepare(
            "INSERT INTO snapshot_devices "
            "(site_id, seq, ip, mac, hostname, vendor, os_hint, status, latency, ports) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            insert.bind_int(1, site_id)
                .bind_int(2, static_cast<std::int64_t>(i))
                .bind_text(3, r.ip)
                .bind_text(4, r.mac)
                .bind_text(5, r.hostname)
                .bind_text(6, r.vendor)
                .bind_text(7, r.os_hint)
                .bind_text(8, r.status)
                .bind_real(9, r.latency)
                .bind_text(10, r.ports);
            insert.run();
            insert.reset();
        }
    }
    tx.commit();
}

std::optional<SiteSnapshot> SiteStore::load_snapshot(std::int64_t site_id) {
    struct Row {
        std::optional<QString> ip, mac, hostname, vendor, os_hint, status;
        std::optional<double> latency;
        std::optional<QString> ports;
    };
    SiteSnapshot snap;
    std::vector<Row> rows;
    {
        std::lock_guard guard(_lock);
        Statement head = _conn.prepare("SELECT scanned_at, subnet FROM site_snapshots WHERE site_id = ?");
        head.bind_int(1, site_id);
        if (!head.step()) return std::nullopt;
        snap.scanned_at = or_empty(head.text(0));
        snap.subnet = or_empty(head.text(1));
        Statement st = _conn.prepare(
            "SELECT ip, mac, hostname, vendor, os_hint, status, latency, ports "
            "FROM snapshot_devices WHERE site_id = ? ORDER BY seq ASC");
        st.bind_int(1, site_id);
        while (st.step())
            rows.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.real(6),
                            st.text(7)});
    }
    snap.devices.reserve(rows.size());
    for (const Row& r : rows) {
        const QString status = r.status && !r.status->isEmpty() ? *r.status : QStringLiteral("offline");
        DeviceEntry d(status, or_empty(r.ip), r.mac, or_empty(r.vendor), or_empty(r.hostname), r.latency);
        d.os_hint = or_empty(r.os_hint);
        d.ports = split_ports(r.ports);
        snap.devices.push_back(std::move(d));
    }
    return snap;
}

std::vector<Site> SiteStore::list_sites() {
    std::vector<Site> out;
    std::lock_guard guard(_lock);
    Statement st = _conn.prepare(std::string("SELECT ") + SITE_COLUMNS + " FROM sites ORDER BY created_at ASC");
    while (st.step()) out.push_back(read_site(st));
    return out;
}

std::optional<Site> SiteStore::get(std::int64_t site_id) {
    std::lock_guard guard(_lock);
    Statement st = _conn.prepare(std::string("SELECT ") + SITE_COLUMNS + " FROM sites WHERE id = ?");
    st.bind_int(1, site_id);
    if (!st.step()) return std::nullopt;
    return read_site(st);
}

void SiteStore::set_dhcp_pool(std::int64_t site_id, const std::optional<QString>& start,
                              const std::optional<QString>& end) {
    const auto nullable = [](const std::optional<QString>& v) {
        return v && !v->isEmpty() ? v : std::optional<QString>();
    };
    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    _conn.prepare("UPDATE sites SET dhcp_pool_start = ?, dhcp_pool_end = ? WHERE id = ?")
        .bind_text(1, nullable(start))
        .bind_text(2, nullable(end))
        .bind_int(3, site_id)
        .run();
    tx.commit();
}

std::optional<std::int64_t> SiteStore::current_site_id() {
    std::optional<QString> value;
    {
        std::lock_guard guard(_lock);
        Statement st = _conn.prepare("SELECT value FROM app_settings WHERE key = ?");
        st.bind_text(1, CURRENT_SITE_KEY);
        if (st.step()) value = st.text(0);
    }
    if (!value) return std::nullopt;
    return parse_int(*value);
}

void SiteStore::set_current(std::int64_t site_id) {
    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    _write_current(site_id);
    tx.commit();
}

void SiteStore::_write_current(std::int64_t site_id) {
    _conn.prepare(
            "INSERT INTO app_settings (key, value) VALUES (?, ?) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        .bind_text(1, CURRENT_SITE_KEY)
        .bind_text(2, QString::number(site_id))
        .run();
}

void SiteStore::clear_all() {
    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    _delete_all();
    tx.commit();
}

void SiteStore::_delete_all() {
    _conn.exec("DELETE FROM sites");
    _conn.prepare("DELETE FROM app_settings WHERE key = ?").bind_text(1, CURRENT_SITE_KEY).run();
    _conn.exec("DELETE FROM snapshot_devices");
    _conn.exec("DELETE FROM site_snapshots");
}

Site SiteStore::reset_to(const QString& name, const QString& subnet) {
    const QString trimmed = strip_space(name);
    if (trimmed.isEmpty()) throw ValueError(std::string(BLANK_SITE_NAME_TEXT));
    const QString stamp = utc_timestamp(_clock());

    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    _delete_all();
    Site site = _insert_site(trimmed, subnet, stamp);
    _write_current(site.id);
    tx.commit();
    return site;
}

void SiteStore::close() {
    std::lock_guard guard(_lock);
    _conn.close();
}

}  // namespace kestrovan::storage
