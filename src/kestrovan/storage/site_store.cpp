// Site store and site snapshots.
#include "kestrovan/storage/site_store.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <set>

#include <QHash>
#include <QList>
#include <QStringEncoder>
#include <QStringList>

#include "kestrovan/errors.h"

namespace kestrovan::storage {

namespace {

// Keeps the sites, one scan snapshot for each and the id of the current site in the profile
// database. The public methods prepare their input first, then take the object's lock, and the
// writers run their statements inside one WriteTransaction that ends with a commit. The private
// helpers that write rows neither lock nor commit, so save_scan and reset_to can join several of
// them into one transaction. A snapshot is encoded into SnapshotRows before the lock is taken;
// load_snapshot reads it back row by row and counts the rows it cannot use.
constexpr const char* SITE_COLUMNS =
    "id, name, subnet, created_at, last_scanned, dhcp_pool_start, dhcp_pool_end, last_device_count";

// The sites table starts with five columns and _init_db adds the rest, so new and older files take
// the same path. IF NOT EXISTS leaves an existing table as it is, so a column added to this text
// alone would not reach an older file. No foreign keys are declared, which is why delete_ and
// _delete_all clear the snapshot tables themselves.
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

// QChar::isSpace leaves out U+001C to U+001F, so they are added by hand.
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
        // The limit is tested before the multiplication, so value cannot overflow. With d = 8 the
        // bound is 922337203685477579, so a value of 922337203685477580 is refused, while d = 7
        // lets it through and gives INT64_MAX.
        if (d < 0 || d > 9 || value > (INT64_MAX - d) / 10)
            throw ValueError(QStringLiteral("invalid literal for int() with base 10: '%1'").arg(text));
        value = value * 10 + d;
    }
    return negative ? -value : value;
}

// The indexes follow the order of SITE_COLUMNS, so the two must change together. A NULL in columns
// 4 to 7 stays absent; in the earlier ones it becomes 0 or empty text.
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

// The general reading, which the overload below falls back to. An empty piece is skipped, but one
// of blanks only reaches parse_int, which raises.
std::vector<int> split_ports(const QString& text) {
    std::vector<int> ports;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        if (piece.isEmpty()) continue;
        ports.push_back(static_cast<int>(parse_int(piece)));
    }
    return ports;
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Stored ports, "80,443": cut at every ",", empty pieces skipped. Plain ASCII
// numbers are read here; anything else takes the general reading, which
// raises ValueError for a piece that is not a whole number.
std::vector<int> split_ports(std::optional<std::string_view> text) {
    std::vector<int> ports;
    if (!text || text->empty()) return ports;
    const std::string_view all = *text;
    size_t start = 0;
    // The bound is inclusive, so a text ending in "," takes one more pass: "80," yields 80, then
    // an empty piece at start 3, and start 4 ends the loop.
    while (start <= all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string_view::npos) end = all.size();
        size_t a = start;
        size_t b = end;
        start = end + 1;
        if (a == b) continue;
        while (a < b && is_ascii_space(all[a])) ++a;
        while (b > a && is_ascii_space(all[b - 1])) --b;
        // Nine digits reach 999999999 at most, which fits an int, so the sum below needs no
        // overflow test. A longer or blank piece sends the whole text to the general reading, and
        // the ports gathered so far are dropped.
        if (a == b || b - a > 9) return split_ports(QString::fromUtf8(all.data(), static_cast<qsizetype>(all.size())));
        int value = 0;
        for (size_t i = a; i < b; ++i) {
            if (all[i] < '0' || all[i] > '9')
                return split_ports(QString::fromUtf8(all.data(), static_cast<qsizetype>(all.size())));
            value = value * 10 + (all[i] - '0');
        }
        ports.push_back(value);
    }
    return ports;
}

QString decode(std::string_view bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// One QString per distinct value of a column that repeats (status, vendor,
// OS hint), shared by every row that holds it.
class SharedTexts {
public:
    QString get(std::optional<std::string_view> bytes) {
        if (!bytes || bytes->empty()) return QString();
        // The lookup key only borrows the bytes, so a hit copies nothing. The inserted key is a
        // full copy, because the view does not own its bytes and the map outlives them.
        const QByteArray key = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
        if (const auto it = _texts.constFind(key); it != _texts.cend()) return *it;
        QString text = decode(*bytes);
        _texts.insert(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())), text);
        return text;
    }

private:
    QHash<QByteArray, QString> _texts;
};

QString or_empty(const std::optional<QString>& v) { return v.value_or(QString()); }

// load_snapshot counts a row with any other status as unreadable, so a new status value has to be
// added here too.
bool known_status(const QString& status) {
    return status == QLatin1String("online") || status == QLatin1String("warning") ||
           status == QLatin1String("conflict") || status == QLatin1String("offline");
}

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
        // Column 1 of table_info is the column name. The block ends this statement before the
        // table is altered.
        Statement st = conn.prepare("PRAGMA table_info(sites)");
        while (st.step()) have.insert(st.text(1).value_or(QString()));
    }
    for (const auto& [name, type] : LATER_COLUMNS) {
        // SQLite refuses to add a column that exists, so this test lets _init_db run on each open.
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

// Expects the lock and an open write transaction from its caller, as create and reset_to provide.
Site SiteStore::_insert_site(const QString& trimmed, const QString& subnet, const QString& stamp) {
    Statement st = _conn.prepare("INSERT INTO sites (name, subnet, created_at) VALUES (?, ?, ?)");
    st.bind_text(1, trimmed).bind_text(2, subnet).bind_text(3, stamp);
    st.run();
    Site site;
    // Read straight after the insert, since another insert on this connection would change it.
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

// Records a scan without touching the stored devices; save_scan does both. An unknown id changes
// nothing here, whereas save_scan raises.
void SiteStore::update_scan(std::int64_t site_id, const QString& subnet, std::optional<std::int64_t> device_count) {
    const QString stamp = utc_timestamp(_clock());
    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    _write_scan(site_id, subnet, stamp, device_count);
    tx.commit();
}

void SiteStore::_write_scan(std::int64_t site_id, const QString& subnet, const QString& stamp,
                            std::optional<std::int64_t> device_count) {
    // Without a count the earlier last_device_count stays as it was.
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
}

void SiteStore::delete_(std::int64_t site_id) {
    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    _conn.prepare("DELETE FROM sites WHERE id = ?").bind_int(1, site_id).run();
    // The key goes only if it names this very site, so another current site stays chosen. The
    // value is compared as text and has to match what _write_current stores.
    _conn.prepare("DELETE FROM app_settings WHERE key = ? AND value = ?")
        .bind_text(1, CURRENT_SITE_KEY)
        .bind_text(2, QString::number(site_id))
        .run();
    _conn.prepare("DELETE FROM snapshot_devices WHERE site_id = ?").bind_int(1, site_id).run();
    _conn.prepare("DELETE FROM site_snapshots WHERE site_id = ?").bind_int(1, site_id).run();
    tx.commit();
}

// The device rows of a snapshot with their texts encoded as UTF-8 into one
// buffer before the lock is taken; the insert binds them without a copy.
struct SiteStore::SnapshotRows {
    // An offset into bytes and a length, not a pointer, so entries hold even if the buffer moves.
    // Size 0 is empty text, which bind keeps apart from NULL.
    struct Text {
        qsizetype at = 0;
        qsizetype size = -1;  // -1: NULL
    };
    struct Row {
        Text ip, mac, hostname, vendor, os_hint, status, ports;
        std::optional<double> latency;
    };

    // Goes over the devices twice: the first pass adds up an upper bound for the buffer, the
    // second writes the texts and cuts the buffer to the part used. Both passes must cover the
    // same fields, because encode and join write without testing the space left. The entry
    // function maps a list item to its DeviceEntry, so both save methods share this code.
    template <class Devices, class Get>
    SnapshotRows(const Devices& devices, Get entry) {
        constexpr qsizetype PORT_TEXT_MAX = 12;  // "-2147483648,"
        qsizetype space = 0;
        for (const auto& item : devices) {
            const DeviceEntry& d = entry(item);
            for (const QString* text : {&d.ip, &d.hostname, &d.vendor, &d.os_hint, &d.status})
                space += _encoder.requiredSpace(text->size());
            if (d.mac) space += _encoder.requiredSpace(d.mac->size());
            space += PORT_TEXT_MAX * static_cast<qsizetype>(d.ports.size());
        }
        bytes.resize(space);
        rows.reserve(devices.size());
        for (const auto& item : devices) {
            const DeviceEntry& d = entry(item);
            Row& r = rows.emplace_back();
            r.ip = encode(d.ip);
            // An absent MAC leaves r.mac at its default and is stored as NULL.
            if (d.mac) r.mac = encode(*d.mac);
            r.hostname = encode(d.hostname);
            r.vendor = encode(d.vendor);
            r.os_hint = encode(d.os_hint);
            r.status = encode(d.status);
            r.latency = d.latency_ms;
            r.ports = join(d.ports);
        }
        bytes.truncate(_used);
    }

    Statement& bind(Statement& st, int index, const Text& text) const {
        return text.size < 0 ? st.bind_null(index) : st.bind_utf8(index, bytes.constData() + text.at, text.size);
    }

    QByteArray bytes;
    std::vector<Row> rows;

private:
    Text encode(const QString& text) {
        char* const start = bytes.data() + _used;
        // appendToBuffer returns the new end, so the difference is the length. With _used at 10,
        // "abc" gives offset 10 and size 3 and moves _used to 13.
        const qsizetype size = _encoder.appendToBuffer(start, text) - start;
        const Text out{_used, size};
        _used += size;
        return out;
    }
    // Each port in decimal, joined by ",".
    Text join(const std::vector<int>& ports) {
        // Ports 80 and 443 become "80,443" with size 6. An empty list gives size 0, stored as
        // empty text and not as NULL.
        const Text out{_used, 0};
        char* at = bytes.data() + _used;
        for (size_t i = 0; i < ports.size(); ++i) {
            if (i) *at++ = ',';
            at = std::to_chars(at, at + 11, ports[i]).ptr;
        }
        const qsizetype size = at - (bytes.data() + _used);
        _used += size;
        return {out.at, size};
    }

    // Stateless, so half a surrogate pair at the end of one text cannot carry over into the next.
    QStringEncoder _encoder{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    qsizetype _used = 0;
};

void SiteStore::save_snapshot(std::int64_t site_id, const QString& subnet, const std::vector<DeviceEntry>& devices,
                              const std::optional<QString>& scanned_at) {
    const QString stamp = scanned_at && !scanned_at->isEmpty() ? *scanned_at : utc_timestamp(_clock());
    const SnapshotRows rows(devices, [](const DeviceEntry& d) -> const DeviceEntry& { return d; });

    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    // Comes before the writes, so an unknown site raises while the snapshot tables are still
    // untouched.
    _require_site(site_id);
    _replace_snapshot(site_id, subnet, stamp, rows);
    tx.commit();
}

// The site row and the snapshot change in one transaction and with one stamp, so last_scanned and
// scanned_at agree. Each DeviceRef is dereferenced, so it has to refer to an entry.
void SiteStore::save_scan(std::int64_t site_id, const QString& subnet, std::int64_t device_count,
                          const std::vector<DeviceRef>& devices) {
    const QString stamp = utc_timestamp(_clock());
    const SnapshotRows rows(devices, [](const DeviceRef& d) -> const DeviceEntry& { return *d; });

    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    _require_site(site_id);
    _write_scan(site_id, subnet, stamp, device_count);
    _replace_snapshot(site_id, subnet, stamp, rows);
    tx.commit();
}

void SiteStore::_require_site(std::int64_t site_id) {
    Statement st = _conn.prepare("SELECT 1 FROM sites WHERE id = ?");
    st.bind_int(1, site_id);
    if (!st.step()) throw UnknownSiteError(site_id);
}

// Removes the old device rows first, since their table has no unique key through which new rows
// could replace them, then inserts or updates the header row.
void SiteStore::_replace_snapshot(std::int64_t site_id, const QString& subnet, const QString& stamp,
                                  const SnapshotRows& rows) {
    _conn.prepare("DELETE FROM snapshot_devices WHERE site_id = ?").bind_int(1, site_id).run();
    _conn.prepare(
            "INSERT INTO site_snapshots (site_id, scanned_at, subnet) VALUES (?, ?, ?) "
            "ON CONFLICT(site_id) DO UPDATE SET scanned_at = excluded.scanned_at, subnet = excluded.subnet")
        .bind_int(1, site_id)
        .bind_text(2, stamp)
        .bind_text(3, subnet)
        .run();
    // The header is already written, so a scan that found nothing loads as a snapshot without
    // devices, not as an absent one.
    if (rows.rows.empty()) return;
    Statement insert = _conn.prepare(
        "INSERT INTO snapshot_devices "
        "(site_id, seq, ip, mac, hostname, vendor, os_hint, status, latency, ports) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const SnapshotRows::Row& r = rows.rows[i];
        // seq is the position in the saved list, counted from 0. load_snapshot relies on it for
        // the order and for noticing lost rows.
        insert.bind_int(1, site_id).bind_int(2, static_cast<std::int64_t>(i));
        rows.bind(insert, 3, r.ip);
        rows.bind(insert, 4, r.mac);
        rows.bind(insert, 5, r.hostname);
        rows.bind(insert, 6, r.vendor);
        rows.bind(insert, 7, r.os_hint);
        rows.bind(insert, 8, r.status);
        insert.bind_real(9, r.latency);
        rows.bind(insert, 10, r.ports);
        insert.run();
        // SQLite needs a reset before the statement can be bound again. Old bindings survive it,
        // so all ten parameters are bound on each pass, NULLs included.
        insert.reset();
    }
}

std::optional<SiteSnapshot> SiteStore::load_snapshot(std::int64_t site_id) {
    SiteSnapshot snap;
    std::vector<std::int64_t> seqs;
    SharedTexts shared;
    {
        std::lock_guard guard(_lock);
        Statement head = _conn.prepare("SELECT scanned_at, subnet FROM site_snapshots WHERE site_id = ?");
        head.bind_int(1, site_id);
        if (!head.step()) return std::nullopt;
        snap.scanned_at = or_empty(head.text(0));
        snap.subnet = or_empty(head.text(1));
        // In index order; put in `seq` order below, which spares the engine a sort.
        Statement st = _conn.prepare(
            "SELECT seq, ip, mac, hostname, vendor, os_hint, status, latency, ports "
            "FROM snapshot_devices WHERE site_id = ?");
        st.bind_int(1, site_id);
        // Rows the snapshot was saved with: the site's count, and one past the
        // highest position. Fewer stored rows means some were lost.
        std::int64_t saved_rows = 0;
        std::int64_t stored_rows = 0;
        while (st.step()) {
            ++stored_rows;
            // Positions 0, 1 and 3 give saved_rows = 4 with 3 rows stored, so one is missing. The
            // upper test keeps seq + 1 from overflowing.
            if (const std::int64_t seq = st.int64(0).value_or(0); seq >= saved_rows && seq < INT64_MAX)
                saved_rows = seq + 1;
            QString status = shared.get(st.utf8(6));
            // A NULL or empty status reads as offline and so passes the test below.
            if (status.isEmpty()) status = QStringLiteral("offline");
            const std::optional<std::string_view> hostname = st.utf8(3);
            std::vector<int> ports;
            bool readable = known_status(status) &&
                            (!hostname || static_cast<qsizetype>(hostname->size()) <= MAX_STORED_HOSTNAME_BYTES);
            if (readable) {
                try {
                    // Ports that are not whole numbers raise ValueError; catching it here loses
                    // this row only, not the whole snapshot.
                    ports = split_ports(st.utf8(8));
                } catch (const ValueError&) {
                    readable = false;
                }
            }
            if (!readable) {
                // The row is already in stored_rows, so it is not added again as a lost one below.
                ++snap.unreadable_rows;
                continue;
            }
            // seqs and snap.devices grow together, because the sort below pairs them by index.
            seqs.push_back(st.int64(0).value_or(0));
            DeviceEntry& d = snap.devices.emplace_back(std::move(status), or_empty(st.text(1)), st.text(2),
                                                        shared.get(st.utf8(4)),
                                                        hostname ? decode(*hostname) : QString(), st.real(7));
            d.os_hint = shared.get(st.utf8(5));
            d.ports = std::move(ports);
        }
        Statement count = _conn.prepare("SELECT last_device_count FROM sites WHERE id = ?");
        count.bind_int(1, site_id);
        // The highest position cannot show rows lost at the end, but the site's count can. With a
        // count of 5, positions 0 to 3 stored and one of them unreadable, unreadable_rows ends at
        // 1 + (5 - 4) = 2.
        if (count.step()) saved_rows = std::max(saved_rows, count.int64(0).value_or(0));
        if (saved_rows > stored_rows)
            snap.unreadable_rows += static_cast<int>(
                std::min<std::int64_t>(saved_rows - stored_rows, INT_MAX - snap.unreadable_rows));
    }
    // Runs after the lock is released, as it needs only local data. Positions 2, 0, 1 give the
    // order 1, 2, 0; the stable sort keeps rows with equal positions as they were read.
    if (!std::is_sorted(seqs.begin(), seqs.end())) {
        std::vector<size_t> order(seqs.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return seqs[a] < seqs[b]; });
        std::vector<DeviceEntry> sorted;
        sorted.reserve(order.size());
        for (size_t i : order) sorted.push_back(std::move(snap.devices[i]));
        snap.devices = std::move(sorted);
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
    // Empty text is stored as NULL. Both ends are written on each call, so passing only one clears
    // the other.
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

// The text is parsed after the lock is released. Text that is not a whole number raises
// ValueError, and the id is returned without a check that the site exists.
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

// Expects the caller's lock and transaction. The decimal text is the form that delete_ compares
// and current_site_id parses.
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
    // app_settings holds other settings too, so only the current-site key is removed, not the
    // whole table.
    _conn.prepare("DELETE FROM app_settings WHERE key = ?").bind_text(1, CURRENT_SITE_KEY).run();
    _conn.exec("DELETE FROM snapshot_devices");
    _conn.exec("DELETE FROM site_snapshots");
}

// The name is checked before the first deletion, so a blank one loses nothing. The commit comes
// only after the old data is gone and the new site is inserted and made current.
Site SiteStore::reset_to(const QString& name, const QString& subnet) {
    const QString trimmed = strip_space(name);
    if (trimmed.isEmpty()) throw ValueError(std::string(BLANK_SITE_NAME_TEXT));
    const QString stamp = utc_timestamp(_clock());

    std::lock_guard guard(_lock);
    WriteTransaction tx(_conn);
    _delete_all();
    // AUTOINCREMENT keeps counting after a deletion, so the new id differs from those of the sites
    // just removed.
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
