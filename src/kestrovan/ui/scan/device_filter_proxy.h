// The device table's search, conflicts-only filter and sort, between the
// device table model and the view; plus the numeric sort keys and the status
// strip's tallies.
//
// Threads: GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QSortFilterProxyModel>
#include <QString>

#include "kestrovan/models.h"
#include "kestrovan/ui/scan/device_model.h"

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
class DeviceFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceFilterProxy)

public:
    explicit DeviceFilterProxy(QObject* parent = nullptr);

    // Throws std::invalid_argument for a model that is not a DeviceTableModel.
    void setSourceModel(QAbstractItemModel* model) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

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
    // Sort keys and search text of one record, with the inputs they came
    // from. The inputs are held, so their buffers cannot change in place, and
    // compared by identity: a changed field always has another buffer.
    struct Keys {
        // First, so that a search within a pass reads one cache line of them.
        const DeviceEntry* record = nullptr;
        mutable std::uint64_t checked_in = 0;  // the pass that last found them fresh
        QString haystack;  // the searched fields, lower-cased, joined by blanks
        QString ip, mac, vendor, hostname, label, status;
        bool has_mac = false;
        std::int64_t ip_key = 0;
        QString mac_l, vendor_l, hostname_l, label_l, status_l;
        bool fresh_for(const DeviceEntry& device) const;
    };
    const Keys& _keys_of(const DeviceEntry& device) const;
    // The keys of a source row: the row's last key set while it still fits
    // the row's record, else the record's memo entry.
    const Keys& _keys_at(int source_row) const;
    const QString& _memo_text_key(int col, int source_row) const;
    static const QString& _text_key_of(int col, const Keys& keys);

    // What lessThan compares for one source row and column, kept side by
    // side for all rows so that a sort reads one array: the numeric key (the
    // address, or a text key's first four code units in order) and the text
    // key itself for ties.
    struct SortKey {
        std::uint64_t pass = 0;
        int column = -1;
        bool blank = false;
        std::int64_t number = 0;
        double real = 0;
        QString text;
    };
    // The key of a row the store has room for (lessThan makes it); valid
    // until the store next grows.
    const SortKey& _sort_key_at(int source_row, int col) const;

    // For a sort, and the re-sort after a switch, every row's place among
    // equals under the column and direction: lessThan then compares two
    // numbers instead of two key sets. Made within the pass it is used in,
    // so the searches typed between two source changes sort by the same ranks.
    struct Ranks {
        std::uint64_t pass = 0;
        int column = -1;
        Qt::SortOrder order = Qt::AscendingOrder;
        bool complete = false;    // every row ranked, not only those shown
        std::vector<int> of_row;  // by source row; equal keys, equal ranks; -1 unranked
    };
    // A sort compares the rows shown alone; a switch's re-sort, any row.
    void _prepare_ranks(int col, Qt::SortOrder order, bool shown_only) const;
    // Ranks `rows` (every row for none) into `ranks`, by source row, as a
    // sort by `col` in `order` compares them; marks the blank keys in `blank`.
    void _rank_rows(int col, Qt::SortOrder order, std::vector<int> rows, std::vector<int>& ranks,
                    std::vector<std::uint8_t>* blank) const;
    // Every row's ascending rank under one column, kept with the fields it
    // was made from; it answers while each row's field is the very one it
    // holds (a held buffer never changes in place), across sorts and passes.
    struct KeptRanks {
        std::vector<QString> field;                  // by source row; none for no field
        std::vector<std::optional<double>> latency;  // the latency column's values instead
        std::vector<int> rank;                       // blanks the greatest
        std::vector<std::uint8_t> blank;
    };
    bool _kept_ranks_fit(const KeptRanks& kept, int col) const;
    // The base's sort or re-sort, by the ranks.
    template <typename Sort>
    void _sort_by_ranks(int col, Qt::SortOrder order, bool shown_only, Sort&& sort);

    // Every row's search text in one buffer, each ended by U+0000: one scan
    // of it answers a term for all rows. Made at the second answer within a
    // pass; each answer is kept for the term and switch it was made for,
    // within its pass.
    struct SearchIndex {
        std::uint64_t asked_pass = 0;
        std::uint64_t pass = 0;
        QString text;
        std::vector<int> starts;  // by source row, then the end
        std::uint64_t answer_pass = 0;
        QString term;
        bool conflicts_only = false;
        std::vector<std::uint8_t> accepts;
    };
    // The source rows of the rows shown, in their order.
    std::vector<int> _shown_source_rows() const;
    // The record's own status, read afresh: records may be marked in place.
    bool _is_conflict(int source_row) const;
    bool _index_answers() const;
    void _answer_from_index() const;
    // A switch changed: the filter runs again over every row, and the rows
    // are re-filtered and re-sorted only when its answer differs from the
    // rows shown.
    void _refilter();

    // Starts a pass: records may have changed since the last one. A pass
    // starts with every source change, announced as models must announce
    // them, and with a new source model; a sort starts one for the sort keys
    // alone, so that it also sees a status changed in place before its
    // signal. Within a pass a key set found fresh is not checked again: the
    // searches typed between two source changes read the memo alone.
    void _new_pass() const { ++_pass; }

    DeviceTableModel* _devices = nullptr;
    std::vector<QMetaObject::Connection> _source_connections;
    mutable std::uint64_t _pass = 1;
    bool _conflicts_only = false;
    QString _search;
    mutable std::unordered_map<const DeviceEntry*, Keys> _keys;
    mutable std::vector<const Keys*> _row_keys;
    mutable std::vector<SortKey> _sort_keys;
    mutable Ranks _ranks;
    mutable std::array<KeptRanks, COLUMN_COUNT> _kept_ranks;
    bool _use_ranks = false;  // while a sort or a switch's re-sort runs
    mutable SearchIndex _index;
    mutable long _key_clears = 0;  // clears of the memo as it outgrows the rows
};

}  // namespace kestrovan::ui
