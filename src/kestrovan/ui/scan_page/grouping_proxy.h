// The grouped device table: a header pseudo-row above each non-empty device
// group, in a fixed group order, over the filter proxy's rows in its order.
// Idle while inactive; while active every watched change of the source
// rebuilds the whole row map as one model reset.
//
// Threads: GUI thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <QAbstractProxyModel>
#include <QList>
#include <QString>

#include "kestrovan/models.h"

class QSortFilterProxyModel;

namespace kestrovan::ui {

class DeviceTableModel;
class _DeviceFilterProxy;

class _GroupingProxy final : public QAbstractProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(_GroupingProxy)

public:
    explicit _GroupingProxy(QObject* parent = nullptr);

    // The source must be a QSortFilterProxyModel over a DeviceTableModel;
    // throws std::invalid_argument otherwise.
    void setSourceModel(QAbstractItemModel* model) override;
    void set_active(bool active);
    bool active() const { return _active; }
    void _rebuild();
    QList<int> header_rows() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& idx) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex& proxy_index) const override;
    QModelIndex mapFromSource(const QModelIndex& source_index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Classifications made since construction (the memo's misses).
    long classify_calls() const { return _classify_calls; }
    // Memo entries compared with their records' inputs (a read of each).
    long memo_checks() const { return _memo_checks; }
    // Switches the classification memo off, to measure what it saves.
    void set_memo_enabled(bool on) { _memo_enabled = on; }

private:
    struct RowEntry {
        bool header = false;
        int source_row = -1;  // device rows
        int group = 0;        // header rows: index into _GROUP_ORDER
        int count = 0;        // header rows
    };
    // classify_group's four inputs beside its answer, per record.
    struct Memo {
        std::vector<int> ports;
        QString vendor, label, hostname;
        int group = 0;
        bool fits(const DeviceEntry& device) const;
    };

    // `filter`: the device filter over the base model, whose records pass
    // tells what may have changed; null for none.
    int _group_of(const DeviceEntry& device, int base_row, const _DeviceFilterProxy* filter);
    void _forget_memo();
    void _disconnect_source();

    std::vector<RowEntry> _rows;
    std::vector<int> _src_to_proxy;  // by filter row; -1 for none
    bool _active = false;
    std::vector<QMetaObject::Connection> _connections;
    std::unordered_map<const DeviceEntry*, Memo> _memo;
    // By base row: the row's last memo entry, read before the map, the
    // filter's records pass it was last found fitting in, and its group (read
    // here, the entries are not touched while their records are known kept).
    struct RowMemo {
        const DeviceEntry* record = nullptr;
        const Memo* memo = nullptr;
        std::uint64_t checked_in = 0;
        int group = 0;
    };
    std::vector<RowMemo> _row_memo;
    bool _memo_enabled = true;
    long _classify_calls = 0;
    long _memo_checks = 0;
};

}  // namespace kestrovan::ui
