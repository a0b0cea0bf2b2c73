/*
 * Spreads a filter proxy's rows over groups and keeps two maps of the result: _rows from proxy row
 * to header or filter row, and _src_to_proxy from filter row back to proxy row. _rebuild fills
 * both in one pass, and the index, mapping, data and flags methods then read them without looking
 * at the devices again. setSourceModel ties the source's change signals to _rebuild, which returns
 * at once until set_active(true). The group found for a base row is remembered with its inputs, so
 * a rebuild after a sort or filter change need not classify unchanged records again.
 */
#include "kestrovan/ui/scan/grouping_proxy.h"

#include <array>
#include <stdexcept>

#include <QSortFilterProxyModel>

#include "kestrovan/i18n.h"
#include "kestrovan/scan/enrichment/classify.h"
#include "kestrovan/ui/scan/constants.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/scan/shared_text.h"

namespace kestrovan::ui {
namespace {

// A key that is not in GROUP_ORDER lands in the last group.
int group_index(const QString& key) {
    for (size_t i = 0; i < GROUP_ORDER.size(); ++i)
        if (key == QLatin1String(GROUP_ORDER[i])) return int(i);
    return int(GROUP_ORDER.size()) - 1;  // classify_group answers only the four keys
}

// Matches by key, not by position, so GROUP_NAMES need not follow the order of GROUP_ORDER. A
// group without a name there shows its key. The result is untranslated; data() puts it through
// t().
const char* group_name(int group) {
    for (const auto& g : GROUP_NAMES)
        if (qstrcmp(g.key, GROUP_ORDER[size_t(group)]) == 0) return g.name;
    return GROUP_ORDER[size_t(group)];
}

}  // namespace

GroupingProxy::GroupingProxy(QObject* parent) : QAbstractProxyModel(parent) {}

void GroupingProxy::_disconnect_source() {
    for (const auto& c : _connections) disconnect(c);
    _connections.clear();
}

void GroupingProxy::setSourceModel(QAbstractItemModel* model) {
    auto* filter = qobject_cast<QSortFilterProxyModel*>(model);
    // Checked before anything is disconnected, so a rejected model, null included, leaves the
    // present source and its connections as they were.
    if (!filter || !qobject_cast<DeviceTableModel*>(filter->sourceModel()))
        throw std::invalid_argument("the grouping proxy needs a filter proxy over a DeviceTableModel");
    // The old source's connections go first, or its changes would go on triggering rebuilds here.
    _disconnect_source();
    QAbstractProxyModel::setSourceModel(model);
    _memo.clear();
    const auto rebuild = [this] { _rebuild(); };
    _connections.push_back(connect(model, &QAbstractItemModel::modelReset, this, [this] {
        _memo.clear();  // the records may all be gone: their inputs need not be kept
        _rebuild();
    }));
    _connections.push_back(connect(model, &QAbstractItemModel::layoutChanged, this, rebuild));
    _connections.push_back(connect(model, &QAbstractItemModel::rowsInserted, this, rebuild));
    _connections.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this, rebuild));
    _connections.push_back(connect(model, &QAbstractItemModel::rowsMoved, this, rebuild));
    _connections.push_back(connect(model, &QAbstractItemModel::dataChanged, this, rebuild));
    // No signal announces the rows the new source already holds, so they are read here.
    _rebuild();
}

// Changes that arrive while inactive are not recorded, so switching on rebuilds from the source as
// it stands. Switching off emits no reset and keeps the last map.
void GroupingProxy::set_active(bool active) {
    if (active == _active) return;
    _active = active;
    if (_active) _rebuild();
}

// same_buffer is tried first, so the characters are compared only when it says no. Ports are
// compared in order: a reordered list counts as changed. An entry fresh from resize has made ==
// false and never fits, even for a record whose inputs are all empty.
bool GroupingProxy::Memo::fits(const DeviceEntry& d) const {
    const auto same = [](const QString& a, const QString& b) { return same_buffer(a, b) || a == b; };
    return made && ports == d.ports && same(vendor, d.vendor) && same(label, d.label) && same(hostname, d.hostname);
}

int GroupingProxy::_group_of(int base_row, const DeviceEntry& d) {
    if (size_t(base_row) >= _memo.size()) _memo.resize(size_t(base_row) + 1);
    Memo& memo = _memo[size_t(base_row)];
    // Inputs and answer are replaced together, so the next fits() tests the very inputs this
    // answer came from.
    if (!memo.fits(d))
        memo = Memo{true, d.ports, d.vendor, d.label, d.hostname,
                    group_index(scan::classify_group(d.ports, d.vendor, d.label, d.hostname))};
    return memo.group;
}

void GroupingProxy::_rebuild() {
    if (!_active) return;
    // The maps may change only between beginResetModel and endResetModel, the pair that makes
    // views drop their old indexes. The return for the inactive case stands before it so that the
    // two calls stay balanced.
    beginResetModel();
    _rows.clear();
    _src_to_proxy.clear();
    auto* filter = qobject_cast<QSortFilterProxyModel*>(sourceModel());
    auto* base = filter ? qobject_cast<DeviceTableModel*>(filter->sourceModel()) : nullptr;
    if (filter && base) {
        // Drops the memo of base rows past the new end and keeps the others; fits() finds out
        // which of those still hold.
        _memo.resize(size_t(base->rowCount()));
        std::array<std::vector<int>, GROUP_ORDER.size()> buckets;
        const int n = filter->rowCount();
        _src_to_proxy.assign(size_t(n), -1);
        // Filter rows are visited in order, so each bucket keeps the filter's sorting within its
        // group.
        for (int r = 0; r < n; ++r) {
            const int base_row = filter->mapToSource(filter->index(r, 0)).row();
            buckets[size_t(_group_of(base_row, *base->device_at(base_row)))].push_back(r);
        }
        _rows.reserve(size_t(n) + buckets.size());
        // With filter rows 0 and 2 in the first group and 1 in the second, _rows becomes header,
        // 0, 2, header, 1, and _src_to_proxy becomes 1, 4, 2.
        for (size_t g = 0; g < buckets.size(); ++g) {
            if (buckets[g].empty()) continue;
            _rows.push_back(RowEntry{true, -1, int(g), int(buckets[g].size())});
            for (int r : buckets[g]) {
                // Read before the push, when the size is still the row number about to be filled.
                _src_to_proxy[size_t(r)] = int(_rows.size());
                _rows.push_back(RowEntry{false, r, 0, 0});
            }
        }
    }
    endResetModel();
}

QList<int> GroupingProxy::header_rows() const {
    QList<int> out;
    for (size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i].header) out.append(int(i));
    return out;
}

int GroupingProxy::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

int GroupingProxy::columnCount(const QModelIndex& parent) const {
    Q_UNUSED(parent);
    return sourceModel() ? sourceModel()->columnCount() : 0;
}

QModelIndex GroupingProxy::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= int(_rows.size()) || column < 0) return {};
    return createIndex(row, column);
}

QModelIndex GroupingProxy::parent(const QModelIndex& child) const {
    Q_UNUSED(child);
    return {};
}

QModelIndex GroupingProxy::sibling(int row, int column, const QModelIndex& idx) const {
    // The base maps through the source, which a header row has not.
    return idx.isValid() ? index(row, column) : QModelIndex();
}

// The base class would ask the source about the mapped parent. A header maps to the invalid index,
// which is the source's root, so headers would seem to have children.
bool GroupingProxy::hasChildren(const QModelIndex& parent) const {
    return !parent.isValid() && !_rows.empty();
}

QModelIndex GroupingProxy::mapToSource(const QModelIndex& proxy_index) const {
    if (!proxy_index.isValid() || !sourceModel() || proxy_index.row() >= int(_rows.size())) return {};
    const RowEntry& e = _rows[size_t(proxy_index.row())];
    if (e.header) return {};
    return sourceModel()->index(e.source_row, proxy_index.column());
}

QModelIndex GroupingProxy::mapFromSource(const QModelIndex& source_index) const {
    if (!source_index.isValid()) return {};
    const int row = source_index.row();
    if (row < 0 || size_t(row) >= _src_to_proxy.size() || _src_to_proxy[size_t(row)] < 0) return {};
    return index(_src_to_proxy[size_t(row)], source_index.column());
}

// A header answers to one role in column 0 and is empty for anything else; its name is translated
// on each call, not stored in the map.
QVariant GroupingProxy::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_rows.size())) return {};
    const RowEntry& e = _rows[size_t(index.row())];
    if (e.header) {
        if (role != ROLE_GROUP_HEADER || index.column() != 0) return {};
        return QVariant::fromValue(GroupHeader{t(group_name(e.group)), e.count});
    }
    if (!sourceModel()) return {};
    return sourceModel()->data(mapToSource(index), role);
}

// Without flags a header can be neither selected nor made the current item.
Qt::ItemFlags GroupingProxy::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= int(_rows.size()) || _rows[size_t(index.row())].header || !sourceModel())
        return Qt::NoItemFlags;
    return sourceModel()->flags(mapToSource(index));
}

// Passed straight on: the base class looks up a column through proxy row 0, which here is a header
// and maps to nothing.
QVariant GroupingProxy::headerData(int section, Qt::Orientation orientation, int role) const {
    return sourceModel() ? sourceModel()->headerData(section, orientation, role) : QVariant();
}

// The sorted source emits layoutChanged, which leads to _rebuild, so the new order applies inside
// each group while the groups keep their places.
void GroupingProxy::sort(int column, Qt::SortOrder order) {
    if (sourceModel()) sourceModel()->sort(column, order);
}

}  // namespace kestrovan::ui
