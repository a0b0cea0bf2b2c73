// Device labels keyed by upper-cased MAC text, global to the profile.
//
// Threads: any thread; the scan worker calls get() while the GUI thread
// writes. One lock per object guards its own connection.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include <QString>

#include "kestrovan/storage/db.h"

namespace kestrovan::storage {

inline constexpr const char* NO_MAC_LABEL_TEXT = "Cannot label a host with no MAC address.";
inline constexpr const char* BLANK_LABEL_TEXT = "Label must not be blank \u2014 call delete() to remove it.";
inline constexpr const char* NO_MAC_DELETE_TEXT = "Cannot delete a label for a host with no MAC address.";

class LabelStore final {
public:
    // Absent path: default_db_path(). Raises StoreUnavailableError.
    explicit LabelStore(std::optional<QString> db_path = std::nullopt, Clock clock = system_now);
    LabelStore(const LabelStore&) = delete;
    LabelStore& operator=(const LabelStore&) = delete;

    // Absent MAC: absent, without touching the database.
    std::optional<QString> get(const std::optional<QString>& mac);
    // Raises ValueError for an absent MAC or a blank label (nothing written).
    void set(const std::optional<QString>& mac, const QString& label);
    void delete_(const std::optional<QString>& mac);
    // MAC (as stored) to label.
    std::map<QString, QString> all();
    void clear_all();
    void close();

    const QString& path() const { return _path; }

private:
    void _init_db(Connection& conn);

    QString _path;
    std::mutex _lock;
    Clock _clock;
    Connection _conn;
};

}  // namespace kestrovan::storage
