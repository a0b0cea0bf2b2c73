// Named scan sites, the current-site pointer and each site's one snapshot of
// its last completed scan.
//
// Threads: any thread (the application uses the GUI thread); one lock per
// object guards its own connection. Multi-statement writes are one
// transaction, so other connections see them whole or not at all.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>

#include "kestrovan/models.h"
#include "kestrovan/storage/db.h"

namespace kestrovan::storage {

inline const QString CURRENT_SITE_KEY = QStringLiteral("current_site_id");
inline constexpr const char* BLANK_SITE_NAME_TEXT = "Site name must not be blank.";
// No resolver yields a longer name; a longer stored one is damage.
inline constexpr qsizetype MAX_STORED_HOSTNAME_BYTES = 4096;

// A write that needs an existing site named one that does not exist (deleted
// meanwhile); nothing was written.
class UnknownSiteError : public std::runtime_error {
public:
    explicit UnknownSiteError(std::int64_t site_id) : std::runtime_error("No site " + std::to_string(site_id)) {}
};

struct Site {
    std::int64_t id = 0;
    QString name;
    QString subnet;
    QString created_at;
    std::optional<QString> last_scanned;
    std::optional<QString> dhcp_pool_start;
    std::optional<QString> dhcp_pool_end;
    std::optional<std::int64_t> last_device_count;

    bool operator==(const Site&) const = default;
};

struct SiteSnapshot {
    QString scanned_at;
    QString subnet;
    std::vector<DeviceEntry> devices;
    // Rows left out because they could not be read, or missing from the file
    // (fewer than the site's device count or a gap in their positions); they
    // stay as they are until the site's next save replaces the snapshot.
    int unreadable_rows = 0;

    bool operator==(const SiteSnapshot&) const = default;
};

class SiteStore final {
public:
    // Absent path: default_db_path(). Raises StoreUnavailableError.
    explicit SiteStore(std::optional<QString> db_path = std::nullopt, Clock clock = system_now);
    SiteStore(const SiteStore&) = delete;
    SiteStore& operator=(const SiteStore&) = delete;

    // Raises ValueError "Site name must not be blank." for a blank name.
    Site create(const QString& name, const QString& subnet);
    void rename(std::int64_t site_id, const QString& new_name);
    void update_scan(std::int64_t site_id, const QString& subnet, std::optional<std::int64_t> device_count = std::nullopt);
    // Removes the site, the pointer when it names this site, and its snapshot.
    void delete_(std::int64_t site_id);

    // Replaces the site's snapshot as one transaction; an empty or absent
    // `scanned_at` takes the current time stamp. UnknownSiteError when no
    // such site exists.
    void save_snapshot(std::int64_t site_id, const QString& subnet, const std::vector<DeviceEntry>& devices,
                       const std::optional<QString>& scanned_at = std::nullopt);
    // A completed scan: update_scan(site_id, subnet, device_count) and
    // save_snapshot(site_id, subnet, devices) as one transaction with one time
    // stamp, so a failure leaves both the site row and the old snapshot as
    // they were. UnknownSiteError when no such site exists.
    void save_scan(std::int64_t site_id, const QString& subnet, std::int64_t device_count,
                   const std::vector<DeviceRef>& devices);
    // Absent when the site has no snapshot. A device row that cannot be read
    // (a port that is not a whole number, a status outside the four, a host
    // name longer than MAX_STORED_HOSTNAME_BYTES) is left out and counted, as
    // is a row missing from the file.
    std::optional<SiteSnapshot> load_snapshot(std::int64_t site_id);

    // Oldest first (created_at as text).
    std::vector<Site> list_sites();
    std::optional<Site> get(std::int64_t site_id);
    // Absent or empty values are stored as NULL.
    void set_dhcp_pool(std::int64_t site_id, const std::optional<QString>& start, const std::optional<QString>& end);
    // Raises ValueError when the stored pointer is not a decimal integer.
    std::optional<std::int64_t> current_site_id();
    void set_current(std::int64_t site_id);
    // Removes every site, snapshot and the pointer; settings and labels stay.
    void clear_all();
    // clear_all(), create(name, subnet) and set_current() on the new site as
    // one transaction: afterwards either nothing changed (it raised) or
    // exactly that one site exists and is current.
    Site reset_to(const QString& name, const QString& subnet);
    void close();

    const QString& path() const { return _path; }

private:
    void _init_db(Connection& conn);
    // The statements of create(), set_current(), clear_all(), update_scan()
    // and save_snapshot(), run with the lock held inside the caller's
    // transaction.
    Site _insert_site(const QString& trimmed_name, const QString& subnet, const QString& stamp);
    void _write_current(std::int64_t site_id);
    struct SnapshotRows;
    void _write_scan(std::int64_t site_id, const QString& subnet, const QString& stamp,
                     std::optional<std::int64_t> device_count);
    void _replace_snapshot(std::int64_t site_id, const QString& subnet, const QString& stamp,
                           const SnapshotRows& rows);
    void _delete_all();
    // Raises UnknownSiteError unless the site exists; lock held.
    void _require_site(std::int64_t site_id);

    QString _path;
    std::mutex _lock;
    Clock _clock;
    Connection _conn;
};

}  // namespace kestrovan::storage
