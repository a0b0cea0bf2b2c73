// The grouped device table: a header pseudo-row above each non-empty device
// group, in a fixed group order, over the filter proxy's rows in its order.
// Idle while inactive; while active every watched change of the source
// rebuilds the whole row map as one model reset.
//
// Threads: GUI thread only.
#pragma once

#include <vector>

#include <QAbstractProxyModel>
#include <QList>
#include <QString>

#include "kestrovan/models.h"

class QSortFilterProxyModel;

namespace kestrovan::ui {

class DeviceTableModel;

class GroupingProxy final : public QAbstractProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupingProxy)

public:
    explicit GroupingProxy(QObject* parent = nullptr);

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

private:
    struct RowEntry {
        bool header = false;
        int source_row = -1;  // device rows
        int group = 0;        // header rows: index into GROUP_ORDER
        int count = 0;        // header rows
    };
    // classify_group's four inputs beside its answer, for one base row. The
    // answer holds while the row's record has the same four inputs, whatever
    // changed it and whether or not that was announced.
    struct Memo {
        bool made = false;
        std::vector<int> ports;
        QString vendor, label, hostname;
        int group = 0;
        bool fits(const DeviceEntry& device) const;
    };

    int _group_of(int base_row, const DeviceEntry& device);
    void _disconnect_source();

    std::vector<RowEntry> _rows;
    std::vector<int> _src_to_proxy;  // by filter row; -1 for none
    bool _active = false;
    std::vector<QMetaObject::Connection> _connections;
    std::vector<Memo> _memo;  // by base row
};

}  // namespace kestrovan::ui
