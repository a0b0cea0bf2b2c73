#include "kestrovan/ui/scan/device_filter_proxy.h"

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <QHash>
#include <QScopeGuard>
#include <QStringView>

#include "kestrovan/scan/subnet.h"
#include "kestrovan/ui/scan/shared_text.h"

namespace kestrovan::ui {

std::int64_t _ip_key(const QString& ip) {
    const auto value = scan::parse_ipv4(ip);
    return value ? std::int64_t(*value) : (std::int64_t(1) << 32);
}

double _latency_key(const std::optional<double>& latency_ms) {
    return latency_ms ? *latency_ms : std::numeric_limits<double>::infinity();
}

StatusCounts status_counts(const std::vector<DeviceRef>& devices) {
    StatusCounts c;
    c.total = int(devices.size());
    std::set<QString> conflict_ips;
    for (const auto& d : devices) {
        if (d->status == status::CONFLICT) conflict_ips.insert(d->ip);
        if (d->status == status::WARNING) ++c.warnings;
        if (!d->label.isEmpty()) ++c.labeled;
    }
    c.conflicts = int(conflict_ips.size());
    return c;
}

DeviceFilterProxy::DeviceFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
}

void DeviceFilterProxy::setSourceModel(QAbstractItemModel* model) {
    auto* devices = qobject_cast<DeviceTableModel*>(model);
    if (model && !devices) throw std::invalid_argument("the device filter needs a DeviceTableModel source");
    for (const auto& c : _source_connections) disconnect(c);
    _source_connections.clear();
    // What was worked out for the old rows does not answer for the new ones.
    _new_pass();
    _keys.clear();
    _row_keys.clear();
    _kept_ranks = {};
    _devices = devices;
    if (devices) {
        // Connected ahead of the base class, so that each source change starts
        // a pass before the base re-sorts or re-filters for it.
        const auto pass = [this] { _new_pass(); };
        auto& c = _source_connections;
        c.push_back(connect(devices, &QAbstractItemModel::dataChanged, this, pass));
        c.push_back(connect(devices, &QAbstractItemModel::rowsAboutToBeInserted, this, pass));
        c.push_back(connect(devices, &QAbstractItemModel::rowsInserted, this, pass));
        c.push_back(connect(devices, &QAbstractItemModel::rowsAboutToBeRemoved, this, pass));
        c.push_back(connect(devices, &QAbstractItemModel::rowsRemoved, this, pass));
        c.push_back(connect(devices, &QAbstractItemModel::rowsAboutToBeMoved, this, pass));
        c.push_back(connect(devices, &QAbstractItemModel::rowsMoved, this, pass));
        c.push_back(connect(devices, &QAbstractItemModel::layoutAboutToBeChanged, this, pass));
        c.push_back(connect(devices, &QAbstractItemModel::layoutChanged, this, pass));
        c.push_back(connect(devices, &QAbstractItemModel::modelReset, this, pass));
        // Records may all be gone after a reset.
        c.push_back(connect(devices, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            _new_pass();
            _keys.clear();
            _row_keys.clear();
            _sort_keys.clear();
            _kept_ranks = {};
        }));
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void DeviceFilterProxy::sort(int column, Qt::SortOrder order) {
    // The base ignores a dynamic sort by the current column and direction.
    if (dynamicSortFilter() && column == sortColumn() && order == sortOrder()) return;
    // A pass for the sort keys only: a record's status may have changed in
    // place before its signal (conflicts are marked so).
    ++_pass;
    _sort_by_ranks(column, order, true, [&] { QSortFilterProxyModel::sort(column, order); });
}

template <typename Sort>
void DeviceFilterProxy::_sort_by_ranks(int col, Qt::SortOrder order, bool shown_only, Sort&& sort) {
    _prepare_ranks(col, order, shown_only);
    _use_ranks = true;
    const auto done = qScopeGuard([this] { _use_ranks = false; });
    sort();
}

bool DeviceFilterProxy::Keys::fresh_for(const DeviceEntry& d) const {
    return same_buffer(ip, d.ip) && has_mac == bool(d.mac) && (!d.mac || same_buffer(mac, *d.mac)) &&
           same_buffer(vendor, d.vendor) && same_buffer(hostname, d.hostname) && same_buffer(label, d.label) &&
           same_buffer(status, d.status);
}

const DeviceFilterProxy::Keys& DeviceFilterProxy::_keys_of(const DeviceEntry& d) const {
    // Rows removed one by one leave entries behind; start afresh when they
    // outnumber the rows.
    if (_keys.size() > 2 * size_t(_devices->rowCount()) + 64) {
        _keys.clear();
        _row_keys.clear();
        ++_key_clears;
    }
    auto [it, inserted] = _keys.try_emplace(&d);
    Keys& k = it->second;
    if (!inserted && k.fresh_for(d)) {
        k.checked_in = _pass;
        return k;
    }
    k.record = &d;
    k.checked_in = _pass;
    k.ip = d.ip;
    k.has_mac = bool(d.mac);
    k.mac = d.mac ? *d.mac : QString();
    k.vendor = d.vendor;
    k.hostname = d.hostname;
    k.label = d.label;
    k.status = d.status;
    k.ip_key = _ip_key(d.ip);
    k.mac_l = _text_key(COL_MAC, d);
    k.vendor_l = _text_key(COL_VENDOR, d);
    k.hostname_l = _text_key(COL_HOSTNAME, d);
    k.label_l = _text_key(COL_LABEL, d);
    k.status_l = _text_key(COL_STATUS, d);
    QString haystack;
    haystack.reserve(d.ip.size() + d.vendor.size() + d.hostname.size() + d.label.size() + 24);
    const auto add = [&haystack](const QString& field) {
        if (field.isEmpty()) return;
        if (!haystack.isEmpty()) haystack += QLatin1Char(' ');
        haystack += field;
    };
    add(d.ip);
    add(d.vendor);
    add(d.hostname);
    add(d.label);
    if (d.mac) add(*d.mac);
    k.haystack = haystack.toLower();
    return k;
}

const DeviceFilterProxy::Keys& DeviceFilterProxy::_keys_at(int source_row) const {
    const auto row = size_t(source_row);
    const DeviceEntry& device = *_devices->device_at(source_row);
    // Records may change in place before the model says so, but not within
    // a pass.
    if (row < _row_keys.size()) {
        if (const Keys* k = _row_keys[row]; k && k->record == &device) {
            if (k->checked_in == _pass) return *k;
            if (k->fresh_for(device)) {
                k->checked_in = _pass;
                return *k;
            }
        }
    }
    const Keys* keys = &_keys_of(device);
    // Sized after _keys_of, which may have cleared the vector.
    if (row >= _row_keys.size()) _row_keys.resize(std::max(row + 1, size_t(_devices->rowCount())), nullptr);
    _row_keys[row] = keys;
    return *keys;
}

const QString& DeviceFilterProxy::_memo_text_key(int col, int source_row) const {
    return _text_key_of(col, _keys_at(source_row));
}

const QString& DeviceFilterProxy::_text_key_of(int col, const Keys& k) {
    static const QString blank;
    switch (col) {
    case COL_MAC: return k.mac_l;
    case COL_VENDOR: return k.vendor_l;
    case COL_HOSTNAME: return k.hostname_l;
    case COL_LABEL: return k.label_l;
    case COL_STATUS: return k.status_l;
    default: return blank;
    }
}

void DeviceFilterProxy::set_conflicts_only(bool on) {
    if (on == _conflicts_only) return;
    _conflicts_only = on;
    _refilter();
}

void DeviceFilterProxy::set_search(const QString& text) {
    const QString term = text.trimmed().toLower();
    if (term == _search) return;
    _search = term;
    _refilter();
}

void DeviceFilterProxy::_refilter() {
    if (!_devices) {
        invalidate();
        return;
    }
    const int n = _devices->rowCount();
    std::vector<std::uint8_t> shown;
    // A re-filter earlier in this pass left the base showing its answer.
    if (_index.answer_pass == _pass && _index.accepts.size() == size_t(n)) {
        shown = _index.accepts;
    } else {
        shown.assign(size_t(n), 0);
        for (int source_row : _shown_source_rows())
            if (source_row >= 0 && source_row < n) shown[size_t(source_row)] = 1;
    }
    _answer_from_index();
    bool same = true;
    for (int r = 0; r < n && same; ++r) same = bool(shown[size_t(r)]) == filterAcceptsRow(r, QModelIndex());
    if (same) return;
    // The base announces this as a change of everything, so the column
    // header would repaint too; only rows come and go, as the hint says.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const bool was_blocked = blockSignals(true);
    _sort_by_ranks(sortColumn(), sortOrder(), false, [this] {
        invalidate();
        rowCount();  // the base maps and sorts the rows lazily: here, by the ranks
    });
    blockSignals(was_blocked);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<int> DeviceFilterProxy::_shown_source_rows() const {
    std::vector<int> rows;
    rows.reserve(size_t(rowCount()));
    for (int r = 0, count = rowCount(); r < count; ++r) rows.push_back(mapToSource(index(r, 0)).row());
    return rows;
}

bool DeviceFilterProxy::_is_conflict(int source_row) const {
    return _devices->device_at(source_row)->status == status::CONFLICT;
}

bool DeviceFilterProxy::_index_answers() const {
    return _index.answer_pass == _pass && _index.conflicts_only == _conflicts_only && _index.term == _search;
}

void DeviceFilterProxy::_answer_from_index() const {
    if (!_devices || _index_answers()) return;
    const int n = _devices->rowCount();
    // The buffer pays from the second answer within a pass: the first reads
    // the rows one by one.
    if (_index.pass != _pass && _index.asked_pass == _pass) {
        _index.text.clear();
        _index.starts.assign(size_t(n) + 1, 0);
        for (int r = 0; r < n; ++r) {
            _index.starts[size_t(r)] = int(_index.text.size());
            _index.text += _keys_at(r).haystack;
            _index.text += QChar(0);
        }
        _index.starts[size_t(n)] = int(_index.text.size());
        _index.pass = _pass;
    }
    _index.asked_pass = _pass;
    auto& accepts = _index.accepts;
    accepts.assign(size_t(n), 0);
    // A term with a U+0000 could match across the ends of two rows.
    if (_index.pass == _pass && !_search.contains(QChar(0))) {
        if (_search.isEmpty()) {
            std::fill(accepts.begin(), accepts.end(), 1);
        } else {
            // Matches come in row order, so the row is found by walking on.
            const auto& starts = _index.starts;
            size_t row = 0;
            for (qsizetype at; (at = _index.text.indexOf(_search, starts[row])) >= 0;) {
                while (starts[row + 1] <= at) ++row;
                accepts[row++] = 1;
            }
        }
    } else {
        for (int r = 0; r < n; ++r) accepts[size_t(r)] = _search.isEmpty() || _keys_at(r).haystack.contains(_search);
    }
    // The status is read from the record itself, as filterAcceptsRow does.
    if (_conflicts_only)
        for (int r = 0; r < n; ++r) accepts[size_t(r)] &= _is_conflict(r);
    _index.answer_pass = _pass;
    _index.term = _search;
    _index.conflicts_only = _conflicts_only;
}

bool DeviceFilterProxy::_blank_sinks(bool left_is_blank) const {
    // Descending sorts call lessThan with the pair swapped.
    return sortOrder() == Qt::AscendingOrder ? !left_is_blank : left_is_blank;
}

QString DeviceFilterProxy::_text_key(int col, const DeviceEntry& device) {
    switch (col) {
    case COL_MAC: return device.mac ? device.mac->toLower() : QString();
    case COL_VENDOR: return device.vendor.toLower();
    case COL_HOSTNAME: return device.hostname.toLower();
    case COL_LABEL: return device.label.toLower();
    case COL_STATUS: return device.status.toLower();
    default: return {};
    }
}

bool DeviceFilterProxy::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
    if (!_devices) return true;
    if (_index_answers() && size_t(source_row) < _index.accepts.size()) return _index.accepts[size_t(source_row)];
    Q_UNUSED(source_parent);
    if (_conflicts_only && !_is_conflict(source_row)) return false;
    if (_search.isEmpty()) return true;
    return _keys_at(source_row).haystack.contains(_search);
}

namespace {

// The first four UTF-16 code units as one number that orders as the text
// does; a shorter text pads with zeros.
std::int64_t text_prefix(const QString& text) {
    std::uint64_t v = 0;
    const qsizetype n = std::min<qsizetype>(text.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) v = (v << 16) | (i < n ? text.at(i).unicode() : 0u);
    return std::int64_t(v >> 1);  // 63 bits: the last unit's low bit is left to the tie-break
}

}  // namespace

const DeviceFilterProxy::SortKey& DeviceFilterProxy::_sort_key_at(int source_row, int col) const {
    // Never grows the store: a key of another row may be held meanwhile.
    SortKey& k = _sort_keys.at(size_t(source_row));
    if (k.pass == _pass && k.column == col) return k;
    k.pass = _pass;
    k.column = col;
    k.text.clear();
    if (col == COL_IP) {
        k.blank = false;
        k.number = _keys_at(source_row).ip_key;
    } else if (col == COL_LATENCY) {
        const auto& latency = _devices->device_at(source_row)->latency_ms;
        k.blank = !latency;
        k.real = _latency_key(latency);
    } else {
        k.text = _memo_text_key(col, source_row);
        k.blank = k.text.isEmpty();
        k.number = text_prefix(k.text);
    }
    return k;
}

namespace {

// The record's field a column's sort key is made from; none for a missing MAC
// and for the columns sorted by no text (latency) or always blank (ports,
// actions).
const QString* sort_field(const DeviceEntry& d, int col) {
    switch (col) {
    case COL_IP: return &d.ip;
    case COL_MAC: return d.mac ? &*d.mac : nullptr;
    case COL_VENDOR: return &d.vendor;
    case COL_HOSTNAME: return &d.hostname;
    case COL_LABEL: return &d.label;
    case COL_STATUS: return &d.status;
    default: return nullptr;
    }
}

}  // namespace

bool DeviceFilterProxy::_kept_ranks_fit(const KeptRanks& kept, int col) const {
    const int n = _devices->rowCount();
    if (kept.rank.size() != size_t(n)) return false;
    static const QString none;
    if (col == COL_LATENCY) {
        for (int r = 0; r < n; ++r)
            if (kept.latency[size_t(r)] != _devices->device_at(r)->latency_ms) return false;
        return true;
    }
    for (int r = 0; r < n; ++r) {
        const QString* field = sort_field(*_devices->device_at(r), col);
        if (!same_buffer(kept.field[size_t(r)], field ? *field : none)) return false;
    }
    return true;
}

void DeviceFilterProxy::_prepare_ranks(int col, Qt::SortOrder order, bool shown_only) const {
    if (!_devices || col < 0) return;
    const int n = _devices->rowCount();
    if (_ranks.pass == _pass && _ranks.column == col && _ranks.order == order && _ranks.of_row.size() == size_t(n) &&
        (_ranks.complete || shown_only))
        return;
    _ranks.pass = _pass;
    _ranks.column = col;
    _ranks.order = order;
    KeptRanks* kept = col < COLUMN_COUNT ? &_kept_ranks[size_t(col)] : nullptr;
    if (!kept || !_kept_ranks_fit(*kept, col)) {
        const bool some_shown = shown_only && rowCount() < n;
        if (!kept || some_shown) {
            // The rows shown are all a sort compares; their ranks are not kept.
            _ranks.of_row.assign(size_t(n), -1);  // unranked rows compare by their keys, in the same order
            _rank_rows(col, order, some_shown ? _shown_source_rows() : std::vector<int>{}, _ranks.of_row, nullptr);
            _ranks.complete = !some_shown;
            return;
        }
        // Every row, in ascending order: the other direction differs in its
        // blanks alone. Kept with the fields they were made from.
        kept->rank.assign(size_t(n), -1);
        kept->blank.assign(size_t(n), 0);
        _rank_rows(col, Qt::AscendingOrder, {}, kept->rank, &kept->blank);
        kept->field.assign(size_t(n), QString());
        kept->latency.assign(col == COL_LATENCY ? size_t(n) : 0, std::nullopt);
        for (int r = 0; r < n; ++r) {
            const DeviceEntry& d = *_devices->device_at(r);
            if (col == COL_LATENCY) kept->latency[size_t(r)] = d.latency_ms;
            else if (const QString* field = sort_field(d, col)) kept->field[size_t(r)] = *field;
        }
    }
    // Blanks are the greatest ascending, the least descending.
    _ranks.of_row.resize(size_t(n));
    const bool descending = order == Qt::DescendingOrder;
    for (size_t r = 0; r < size_t(n); ++r)
        _ranks.of_row[r] = !descending ? kept->rank[r] : kept->blank[r] ? 0 : kept->rank[r] + 1;
    _ranks.complete = true;
}

void DeviceFilterProxy::_rank_rows(int col, Qt::SortOrder order, std::vector<int> rows, std::vector<int>& ranks,
                                   std::vector<std::uint8_t>* blank) const {
    if (rows.empty()) {
        rows.resize(ranks.size());
        for (size_t r = 0; r < rows.size(); ++r) rows[r] = int(r);
    }
    // Dense ranks, ordered as lessThan orders the keys. Blank keys are less
    // than all others in a descending sort, greater in an ascending one.
    const auto rank_in_order = [&](auto&& key_of) {
        using Key = std::decay_t<decltype(key_of(0))>;
        std::vector<std::pair<Key, int>> keyed;
        keyed.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) keyed.emplace_back(key_of(i), rows[i]);
        std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        int rank = 0;
        for (size_t i = 0; i < keyed.size(); ++i) {
            if (i > 0 && keyed[i - 1].first < keyed[i].first) ++rank;
            ranks[size_t(keyed[i].second)] = rank;
        }
    };
    // Each row's key set, read once. A set stays where it is unless the memo
    // is cleared, which happens at most once while the rows are read.
    std::vector<const Keys*> keys(rows.size());
    for (long clears = -1; clears != _key_clears;) {
        clears = _key_clears;
        for (size_t i = 0; i < rows.size(); ++i) keys[i] = &_keys_at(rows[i]);
    }
    const bool blank_first = order == Qt::DescendingOrder;
    if (col == COL_IP) {
        rank_in_order([&](size_t i) { return keys[i]->ip_key; });
    } else if (col == COL_LATENCY) {
        rank_in_order([&](size_t i) {
            const auto& latency = keys[i]->record->latency_ms;
            if (blank) (*blank)[size_t(rows[i])] = !latency;
            return std::pair(latency.has_value() == blank_first, _latency_key(latency));
        });
    } else {
        // Equal texts are grouped first, so that only distinct texts are compared.
        QHash<QStringView, int> group_of;
        std::vector<QStringView> texts;
        std::vector<int> group_of_row(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const QStringView text = _text_key_of(col, *keys[i]);
            if (blank) (*blank)[size_t(rows[i])] = text.isEmpty();
            auto it = group_of.constFind(text);
            if (it == group_of.constEnd()) {
                it = group_of.insert(text, int(texts.size()));
                texts.push_back(text);
            }
            group_of_row[i] = *it;
        }
        std::vector<int> order_of(texts.size());
        for (size_t g = 0; g < texts.size(); ++g) order_of[g] = int(g);
        std::sort(order_of.begin(), order_of.end(), [&](int x, int y) {
            const QStringView a = texts[size_t(x)], b = texts[size_t(y)];
            if (a.isEmpty() != b.isEmpty()) return a.isEmpty() == blank_first;
            return a < b;  // UTF-16 code units, as QString's operator<
        });
        std::vector<int> rank_of(texts.size());
        for (size_t i = 0; i < order_of.size(); ++i) rank_of[size_t(order_of[i])] = int(i);
        for (size_t i = 0; i < rows.size(); ++i) ranks[size_t(rows[i])] = rank_of[size_t(group_of_row[i])];
    }
}

bool DeviceFilterProxy::lessThan(const QModelIndex& source_left, const QModelIndex& source_right) const {
    if (!_devices) return false;
    const int col = source_left.column();
    const auto left = size_t(source_left.row()), right = size_t(source_right.row());
    if (_use_ranks && _ranks.pass == _pass && _ranks.column == col && _ranks.order == sortOrder() &&
        left < _ranks.of_row.size() && right < _ranks.of_row.size() && _ranks.of_row[left] >= 0 &&
        _ranks.of_row[right] >= 0)
        return _ranks.of_row[left] < _ranks.of_row[right];
    // The key store grows here, before either row's key is looked up, and
    // not while one is held.
    if (const size_t need = std::max(left, right) + 1; need > _sort_keys.size())
        _sort_keys.resize(std::max(need, size_t(_devices->rowCount())));
    const SortKey& left_key = _sort_key_at(source_left.row(), col);
    const SortKey& right_key = _sort_key_at(source_right.row(), col);
    if (col == COL_IP) return left_key.number < right_key.number;
    if (left_key.blank != right_key.blank) return _blank_sinks(left_key.blank);
    if (col == COL_LATENCY) return left_key.real < right_key.real;
    if (left_key.number != right_key.number) return left_key.number < right_key.number;
    // QString's operator< compares UTF-16 code units.
    return left_key.text < right_key.text;
}

}  // namespace kestrovan::ui
