/*
 * Keeps the scan's device records in row order and answers a view's role queries from them, column
 * by column. A hash from record key to row lets a later record for the same host replace its row
 * in place; rows leave only through clear(), so the stored row numbers stay valid. The first
 * worker slot adds or replaces rows, the second only replaces them. mark_conflicts() changes
 * records silently, so a call that emits, such as refresh_all(), has to follow before views
 * repaint. Pill lookup, title casing and the font cache stand apart from the rows.
 */
#include "kestrovan/ui/scan/device_model.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include <QCoreApplication>
#include <QStringList>

#include "kestrovan/i18n.h"
#include "kestrovan/log.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {

namespace {

const log::Logger LOG("kestrovan.ui.device_model");

struct PillRow {
    const char* status;
    const char* background;
    const char* foreground;
    const char* label;
};
// STATUS_PILL_LABELS copies these rows by position and has a fixed size of four, so a new row here
// needs an entry there and a larger array type. The labels are only marked for translation.
constexpr PillRow STATUS_PILL[] = {
    {"online", "green_soft", "green", QT_TRANSLATE_NOOP("kestrovan", "Online")},
    {"warning", "amber_soft", "amber", QT_TRANSLATE_NOOP("kestrovan", "Slow")},
    {"conflict", "red_soft", "red", QT_TRANSLATE_NOOP("kestrovan", "Conflict")},
    {"offline", "gray_pill", "gray_pill_ink", QT_TRANSLATE_NOOP("kestrovan", "Offline")},
};

bool is_conflict(const DeviceEntry& e) { return e.status == status::CONFLICT; }

// Half to even, as the table shows latencies; below one millisecond "<1 ms",
// never "0 ms". Colour and sort read the value itself.
QString latency_text(double ms) {
    if (ms < 1.0) return QStringLiteral("<1 ms");
    // nearbyint follows the current rounding mode, by default ties to even: 2.5 gives "2 ms" and
    // 3.5 gives "4 ms".
    return QString::number(std::nearbyint(ms), 'f', 0) + QStringLiteral(" ms");
}

QString ports_text(const std::vector<int>& ports) {
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(ports.size()));
    for (int p : ports) parts << QString::number(p);
    return parts.join(QStringLiteral(", "));
}

using FontKey = std::tuple<QString, int, int>;

// GUI thread only, like the fonts themselves; lives as long as the process.
std::map<FontKey, QFont>& font_cache() {
    static std::map<FontKey, QFont> cache;
    return cache;
}

// The family comes as a function so that it is looked up only on a miss; a hit returns the stored
// font whatever the family would be by now. The tag stands in for it in the key.
QFont cached_font(const QString& tag, QFont::Weight weight, int size, QString (*family)()) {
    auto& cache = font_cache();
    const FontKey key{tag, static_cast<int>(weight), size};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    QFont font(family());
    font.setPixelSize(size);
    font.setWeight(weight);
    tune_text_rendering(font);
    cache.emplace(key, font);
    return font;
}

QString mono_family() {
    // No application object means no property to read. As the first font built for a key is kept,
    // the property must be set before any monospace font is asked for.
    if (const QCoreApplication* app = QCoreApplication::instance()) {
        const QString family = app->property("monoFamily").toString();
        if (!family.isEmpty()) return family;
    }
    return QStringLiteral("Courier New");
}

QString inter_family() { return QStringLiteral("Inter"); }

}  // namespace

const std::array<StatusLabelSource, 4> STATUS_PILL_LABELS = {{
    {STATUS_PILL[0].status, STATUS_PILL[0].label},
    {STATUS_PILL[1].status, STATUS_PILL[1].label},
    {STATUS_PILL[2].status, STATUS_PILL[2].label},
    {STATUS_PILL[3].status, STATUS_PILL[3].label},
}};

QString title_case(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool in_letters = false;
    // Walks whole code points, so a letter outside the basic plane is not split into surrogates.
    // Any non-letter ends the run: "slow-link" becomes "Slow-Link" and "don't" becomes "Don'T".
    for (char32_t cp : text.toUcs4()) {
        const QString ch = QString::fromUcs4(&cp, 1);
        if (QChar::isLetter(cp)) {
            out += in_letters ? ch.toLower() : ch.toUpper();
            in_letters = true;
        } else {
            out += ch;
            in_letters = false;
        }
    }
    return out;
}

StatusPill status_pill_tokens(const QString& status) {
    // The comparison is case sensitive: "ONLINE" matches no row and falls through to the gray pill
    // labelled "Online", built by title_case rather than taken from the table.
    for (const auto& row : STATUS_PILL)
        if (status == QLatin1String(row.status))
            return {QString::fromLatin1(row.background), QString::fromLatin1(row.foreground),
                    QString::fromLatin1(row.label)};
    return {QStringLiteral("gray_pill"), QStringLiteral("gray_pill_ink"), title_case(status)};
}

QFont _mono_font(QFont::Weight weight, int size) { return cached_font(QStringLiteral("mono"), weight, size, mono_family); }

QFont _ui_font(QFont::Weight weight, int size) { return cached_font(QStringLiteral("Inter"), weight, size, inter_family); }

// ---- rows -------------------------------------------------------------------

DeviceTableModel::DeviceTableModel() : QAbstractTableModel(nullptr) { qRegisterMetaType<GroupHeader>(); }

int DeviceTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_devices.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QModelIndex DeviceTableModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= int(_devices.size()) || column >= COLUMN_COUNT) return {};
    return createIndex(row, column);
}

Qt::ItemFlags DeviceTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QString DeviceTableModel::_key(const DeviceEntry& entry) { return entry.row_key(); }

void DeviceTableModel::_append(DeviceRef entry) {
    const int n = rowCount();
    // The key is taken before the entry is moved from. Inserting a key that is already present
    // overwrites its row number, so later lookups find the newest row while the older one stays in
    // the table.
    const QString key = _key(*entry);
    beginInsertRows(QModelIndex(), n, n);
    _devices.push_back(std::move(entry));
    _index.insert(key, n);
    endInsertRows();
}

// Neither checks the row nor touches the key index, so callers must pass an existing row. The old
// record is not modified; other holders of it keep the former values. The signal names no roles,
// which tells views to refresh all of them.
void DeviceTableModel::_replace(int row, DeviceRef entry) {
    _devices[static_cast<size_t>(row)] = std::move(entry);
    Q_EMIT dataChanged(index(row, 0), index(row, COLUMN_COUNT - 1));
}

void DeviceTableModel::_check_row(int row) const {
    if (row < 0 || row >= rowCount())
        throw std::out_of_range("device table row " + std::to_string(row) + " outside 0.." +
                                std::to_string(rowCount() - 1));
}

void DeviceTableModel::add_device(DeviceRef entry) { _append(std::move(entry)); }

void DeviceTableModel::add_devices(std::vector<DeviceRef> entries) {
    // An empty batch would announce a last row before the first, which beginInsertRows does not
    // allow.
    if (entries.empty()) return;
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(entries.size()) - 1);
    _devices.reserve(_devices.size() + entries.size());
    for (DeviceRef& entry : entries) {
        // rowCount() is read before the push, so it is the row this entry is about to take: with 3
        // rows present, two entries get 3 and 4. If a key repeats within the batch, its last row
        // wins.
        _index.insert(_key(*entry), rowCount());
        _devices.push_back(std::move(entry));
    }
    endInsertRows();
}

void DeviceTableModel::upsert_device(DeviceRef entry) {
    const auto it = _index.constFind(_key(*entry));
    if (it == _index.cend()) _append(std::move(entry));
    else _replace(it.value(), std::move(entry));
}

bool DeviceTableModel::update_device_if_present(DeviceRef entry) {
    const auto it = _index.constFind(_key(*entry));
    // An unknown key is not an error: an enriched record that arrives after clear() is ignored
    // instead of bringing its row back.
    if (it == _index.cend()) return false;
    _replace(it.value(), std::move(entry));
    return true;
}

// The reference points into the row vector, so an insertion or clear() can leave it dangling, and
// a replacement changes what it refers to. Copy it to keep the record.
const DeviceRef& DeviceTableModel::device_at(int row) const {
    _check_row(row);
    return _devices[static_cast<size_t>(row)];
}

void DeviceTableModel::update_device(int row, DeviceRef entry) {
    _check_row(row);
    _replace(row, std::move(entry));
}

// Writes into the shared records, so other holders see the new status too. It only sets the status
// and never resets an earlier conflict. If two MACs and a row without a MAC share one IP, the two
// MAC rows are marked and 1 is returned.
int DeviceTableModel::mark_conflicts() {
    const std::set<QString> ips = duplicate_ip_conflicts(_devices);
    if (!ips.empty())
        for (const auto& d : _devices)
            if (d->mac && ips.count(d->ip)) d->status = status::CONFLICT;
    return static_cast<int>(ips.size());
}

void DeviceTableModel::refresh_all() {
    // Without rows there is no valid first or last index to emit.
    if (_devices.empty()) return;
    // Ends the pending state: cells that showed "…" now show their value, or a dash if none came.
    for (const auto& d : _devices) d->enriched = true;
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, COLUMN_COUNT - 1));
}

void DeviceTableModel::clear() {
    beginResetModel();
    _devices.clear();
    // The index must be emptied with the rows; a leftover key would send upsert_device to a row
    // that no longer exists, and _replace does not check it.
    _index.clear();
    endResetModel();
}

std::vector<DeviceRef> DeviceTableModel::all_devices() const { return _devices; }

void DeviceTableModel::set_sort_indicator(std::optional<int> col) {
    if (col == _sort_col) return;
    _sort_col = col;
    // Covers the whole header because the column losing the highlight and the one gaining it both
    // change colour.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
}

void DeviceTableModel::on_discovered(kestrovan::DeviceEntry entry) {
    try {
        upsert_device(std::make_shared<DeviceEntry>(std::move(entry)));
    } catch (const std::exception& e) {
        LOG.error("Dropped a discovered host: %s", e.what());
    }
}

void DeviceTableModel::on_device_found(kestrovan::DeviceEntry entry) {
    try {
        update_device_if_present(std::make_shared<DeviceEntry>(std::move(entry)));
    } catch (const std::exception& e) {
        LOG.error("Dropped an enriched host: %s", e.what());
    }
}

// ---- presentation -----------------------------------------------------------

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT) return {};
    switch (role) {
        case Qt::DisplayRole:
            return section == COL_ACTIONS ? QString() : t(COLUMNS[static_cast<size_t>(section)]);
        case Qt::ToolTipRole:  // the whole title, which a narrow column elides
            if (section == COL_ACTIONS) return {};
            return t(COLUMNS[static_cast<size_t>(section)]);
        case Qt::ForegroundRole:
            // An unset sort column equals no section, so every title is then muted.
            return token_color(_sort_col == section ? QStringLiteral("blue") : QStringLiteral("muted"));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(int(Qt::AlignLeft | Qt::AlignVCenter));
        default:
            return {};
    }
}

std::optional<QString> DeviceTableModel::_display(const DeviceEntry& e, int col) {
    // Comes before the columns are looked at, so a latency or host name already in the record
    // stays hidden until the row is enriched.
    if (!e.enriched && (col == COL_HOSTNAME || col == COL_LATENCY || col == COL_PORTS)) return PENDING_TEXT;
    switch (col) {
        case COL_IP:
            return ltr(e.ip);
        case COL_MAC:
            return (e.mac && !e.mac->isEmpty()) ? ltr(*e.mac) : BLANK_TEXT;
        case COL_VENDOR:
            // Passed on as it is: an empty vendor gives an empty cell, not the dash.
            return e.vendor;
        case COL_HOSTNAME:
            return e.hostname.isEmpty() ? BLANK_TEXT : e.hostname;
        case COL_LATENCY:
            // Tests for presence, not for zero: a measured 0 shows "<1 ms", and only a missing
            // latency shows the dash.
            return e.latency_ms ? ltr(latency_text(*e.latency_ms)) : BLANK_TEXT;
        case COL_PORTS:
            return e.ports.empty() ? BLANK_TEXT : ltr(ports_text(e.ports));
        case COL_LABEL:
            if (e.label.isEmpty()) return std::nullopt;
            return e.label;
        default:  // status (a pill) and actions (a glyph) are painted, not written
            return std::nullopt;
    }
}

std::optional<QColor> DeviceTableModel::_foreground(const DeviceEntry& e, int col) {
    // The same condition as in _display, so the pending "…" is muted; change both together.
    if (!e.enriched && (col == COL_HOSTNAME || col == COL_LATENCY || col == COL_PORTS))
        return token_color(QStringLiteral("muted"));
    switch (col) {
        case COL_IP:
            return token_color(is_conflict(e) ? QStringLiteral("red") : QStringLiteral("blue"));
        case COL_MAC:
        case COL_PORTS:
            return token_color(QStringLiteral("muted"));
        case COL_VENDOR:
            return token_color(QStringLiteral("ink_soft"));
        case COL_HOSTNAME:
            return token_color(QStringLiteral("ink_2"));
        case COL_LATENCY:
            if (!e.latency_ms) return token_color(QStringLiteral("muted"));
            // Each limit belongs to the slower band: 50 is amber and 200 is red. As the text is
            // rounded but the colour is not, 199.6 reads "200 ms" in amber.
            if (*e.latency_ms < 50.0) return token_color(QStringLiteral("green"));
            if (*e.latency_ms < 200.0) return token_color(QStringLiteral("amber"));
            return token_color(QStringLiteral("red"));
        default:
            return std::nullopt;
    }
}

std::optional<QColor> DeviceTableModel::_background(const DeviceEntry& e) {
    if (is_conflict(e)) return token_color(QStringLiteral("row_critical"));
    return std::nullopt;
}

std::optional<QFont> DeviceTableModel::_font(const DeviceEntry& e, int col) {
    switch (col) {
        case COL_IP:
            return _mono_font(is_conflict(e) ? QFont::ExtraBold : QFont::DemiBold, 12);
        case COL_LATENCY:
            // The limit of 200 matches the red band in _foreground, so red latencies are also the
            // heavier ones.
            return _mono_font(e.latency_ms && *e.latency_ms >= 200.0 ? QFont::ExtraBold : QFont::DemiBold, 12);
        case COL_MAC:
        case COL_PORTS:
            return _mono_font(QFont::Normal, 12);
        case COL_VENDOR:
        case COL_HOSTNAME:
            return _ui_font(QFont::Normal, 13);
        default:
            return std::nullopt;
    }
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
    // An index kept from before a reset can still be valid yet point past the last row, so the
    // bounds are checked again before the row is read.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= COLUMN_COUNT) return {};
    const DeviceEntry& e = *_devices[static_cast<size_t>(index.row())];
    const int col = index.column();
    // Turns an absent value into an invalid QVariant, which tells the caller that the model has no
    // answer for that role.
    const auto wrap = [](const auto& value) -> QVariant { return value ? QVariant::fromValue(*value) : QVariant(); };
    switch (role) {
        case Qt::DisplayRole:
            return wrap(_display(e, col));
        case Qt::ToolTipRole: {
            // The whole value of every text cell, which may show it elided.
            if (col == COL_STATUS || col == COL_ACTIONS) return {};
            const auto text = _display(e, col);
            if (!text || text->isEmpty() || *text == PENDING_TEXT) return {};
            return *text;
        }
        case Qt::ForegroundRole:
            return wrap(_foreground(e, col));
        case Qt::BackgroundRole:
            return wrap(_background(e));
        case Qt::UserRole:
            // Answered for every column, so a painter can learn the row's status from whichever
            // cell it has.
            return e.status;
        case Qt::FontRole:
            return wrap(_font(e, col));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(int(Qt::AlignLeft | Qt::AlignVCenter));
        case ROLE_LABEL_CONFIRMED:
            // Other columns give an invalid value, which keeps "not a label cell" apart from
            // "label not confirmed".
            return col == COL_LABEL ? QVariant(e.label_confirmed) : QVariant();
        default:
            return {};
    }
}

}  // namespace kestrovan::ui
