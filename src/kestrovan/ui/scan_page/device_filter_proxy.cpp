/*
 * Filters and orders device rows by their records, and tallies such records for a summary. The
 * setters store a normalised value and call invalidate, after which the base proxy consults
 * filterAcceptsRow and lessThan again. Both need the model kept by setSourceModel: without it
 * every row passes and no row sorts before another.
 */
#include "kestrovan/ui/scan_page/device_filter_proxy.h"

#include <limits>
#include <set>
#include <stdexcept>

#include "kestrovan/scan/subnet.h"

namespace kestrovan::ui {

std::int64_t _ip_key(const QString& ip) {
    const auto value = scan::parse_ipv4(ip);
    // The 64-bit type is needed because 2^32 is one more than the largest IPv4 value and would not
    // fit in 32 bits.
    return value ? std::int64_t(*value) : (std::int64_t(1) << 32);
}

double _latency_key(const std::optional<double>& latency_ms) {
    return latency_ms ? *latency_ms : std::numeric_limits<double>::infinity();
}

StatusCounts status_counts(const std::vector<DeviceRef>& devices) {
    StatusCounts c;
    c.total = int(devices.size());
    // A set, so that rows sharing an address count once: three conflict rows on two IPs give 2.
    // Warnings and labels are counted per row.
    std::set<QString> conflict_ips;
    for (const auto& d : devices) {
        if (d->status == status::CONFLICT) conflict_ips.insert(d->ip);
        if (d->status == status::WARNING) ++c.warnings;
        if (!d->label.isEmpty()) ++c.labeled;
    }
    c.conflicts = int(conflict_ips.size());
    return c;
}

_DeviceFilterProxy::_DeviceFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
}

void _DeviceFilterProxy::setSourceModel(QAbstractItemModel* model) {
    auto* devices = qobject_cast<DeviceTableModel*>(model);
    if (model && !devices) throw std::invalid_argument("the device filter needs a DeviceTableModel source");
    // Set before the base call, which may already filter and sort through _devices. The type check
    // comes earlier still, so a rejected model leaves the proxy as it was; a null model is
    // accepted and clears the pointer.
    _devices = devices;
    QSortFilterProxyModel::setSourceModel(model);
}

void _DeviceFilterProxy::set_conflicts_only(bool on) {
    if (on == _conflicts_only) return;
    _conflicts_only = on;
    invalidate();
}

void _DeviceFilterProxy::set_search(const QString& text) {
    const QString term = text.trimmed().toLower();
    // Compared after trimming and lower-casing, so going from "cam" to "Cam " does not filter
    // again.
    if (term == _search) return;
    _search = term;
    invalidate();
}

// For a blank left and a filled right key, ascending answers false. Descending answers true, which
// the swapped call reads as the filled row coming first.
bool _DeviceFilterProxy::_blank_sinks(bool left_is_blank) const {
    // Descending sorts call lessThan with the pair swapped.
    return sortOrder() == Qt::AscendingOrder ? !left_is_blank : left_is_blank;
}

QString _DeviceFilterProxy::_text_key(int col, const DeviceEntry& device) {
    switch (col) {
    case COL_MAC: return device.mac ? device.mac->toLower() : QString();
    case COL_VENDOR: return device.vendor.toLower();
    case COL_HOSTNAME: return device.hostname.toLower();
    case COL_LABEL: return device.label.toLower();
    case COL_STATUS: return device.status.toLower();
    default: return {};
    }
}

bool _DeviceFilterProxy::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
    if (!_devices) return true;
    if (_conflicts_only) {
        const QVariant st = _devices->data(_devices->index(source_row, COL_STATUS, source_parent), Qt::UserRole);
        if (st.toString() != status::CONFLICT) return false;
    }
    if (_search.isEmpty()) return true;
    const DeviceEntry& d = *_devices->device_at(source_row);
    QString haystack;
    haystack.reserve(d.ip.size() + d.vendor.size() + d.hostname.size() + d.label.size() + 24);
    // Fields are joined by single spaces, so a term without a space cannot match across two
    // fields, while "acme cam" does match vendor "Acme" followed by hostname "cam-1".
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
    return haystack.toLower().contains(_search);
}

bool _DeviceFilterProxy::lessThan(const QModelIndex& source_left, const QModelIndex& source_right) const {
    if (!_devices) return false;
    const int col = source_left.column();
    const DeviceEntry& left = *_devices->device_at(source_left.row());
    const DeviceEntry& right = *_devices->device_at(source_right.row());
    if (col == COL_IP) return _ip_key(left.ip) < _ip_key(right.ip);
    if (col == COL_LATENCY) {
        const bool lb = !left.latency_ms, rb = !right.latency_ms;
        // Two absent latencies fall through to infinity against infinity, which is not less, so
        // they count as equal.
        if (lb != rb) return _blank_sinks(lb);
        return _latency_key(left.latency_ms) < _latency_key(right.latency_ms);
    }
    const QString lkey = _text_key(col, left), rkey = _text_key(col, right);
    const bool lb = lkey.isEmpty(), rb = rkey.isEmpty();
    // Only a pair with exactly one blank key is settled here; two blanks compare as equal below.
    if (lb != rb) return _blank_sinks(lb);
    // QString's operator< compares UTF-16 code units.
    return lkey < rkey;
}

}  // namespace kestrovan::ui
