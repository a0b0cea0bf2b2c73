// The device table's search, conflicts-only filter and sort, between the
// device table model and the view; plus the numeric sort keys and the status
// strip's tallies.
//
// Threads: GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QSortFilterProxyModel>
#include <QString>

#include "kestrovan/models.h"
#include "kestrovan/ui/device_model.h"

namespace kestrovan::ui {

// The strict dotted-quad value of `ip`, else 2^32 (after every address).
std::int64_t _ip_key(const QString& ip);
// The latency, or +infinity when absent.
double _latency_key(const std::optional<double>& latency_ms);

struct StatusCounts {
    int total = 0;
    int conflicts = 0;  // distinct IPs of "conflict" rows
    int warnings = 0;
    int labeled = 0;

    bool operator==(const StatusCounts&) const = default;
};
StatusCounts status_counts(const std::vector<DeviceRef>& devices);

// Source must be a DeviceTableModel. Dynamic sort and filter stay on; each
// real change of a switch re-filters and re-sorts every row, an equal one
// does nothing. Keys come from the records, never the shown text; blank keys
// sink to the bottom in both directions.
class _DeviceFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(_DeviceFilterProxy)

public:
    explicit _DeviceFilterProxy(QObject* parent = nullptr);

    // Throws std::invalid_argument for a model that is not a DeviceTableModel.
    void setSourceModel(QAbstractItemModel* model) override;

    bool conflicts_only() const { return _conflicts_only; }
    void set_conflicts_only(bool on);
    // The stored term: trimmed and lower-cased.
    QString search_term() const { return _search; }
    void set_search(const QString& text);

    // The lessThan result for a pair of which exactly one key is blank.
    bool _blank_sinks(bool left_is_blank) const;
    static QString _text_key(int col, const DeviceEntry& device);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
    bool lessThan(const QModelIndex& source_left, const QModelIndex& source_right) const override;

private:
    DeviceTableModel* _devices = nullptr;
    bool _conflicts_only = false;
    QString _search;
};

}  // namespace kestrovan::ui
