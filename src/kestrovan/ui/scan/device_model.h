// The device table model: one row per host, keyed by MAC (else IP), streamed
// into during a scan and settled when it ends; plus the column table, the
// custom roles, the status pill table and the cached fonts that the model's
// font role and the delegate share.
//
// Threads: the model, its records and the font cache belong to the GUI
// thread. The scan worker's records reach it only through queued signals.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include "kestrovan/models.h"

namespace kestrovan::ui {

inline constexpr int COL_STATUS = 0;
inline constexpr int COL_IP = 1;
inline constexpr int COL_MAC = 2;
inline constexpr int COL_VENDOR = 3;
inline constexpr int COL_HOSTNAME = 4;
inline constexpr int COL_LATENCY = 5;
inline constexpr int COL_PORTS = 6;
inline constexpr int COL_LABEL = 7;
inline constexpr int COL_ACTIONS = 8;

// Header text sources by column, translated when the header asks; the actions
// column has an empty, untranslated header.
inline constexpr std::array<const char*, 9> COLUMNS = {
    QT_TRANSLATE_NOOP("kestrovan", "Status"),   QT_TRANSLATE_NOOP("kestrovan", "IP address"),
    QT_TRANSLATE_NOOP("kestrovan", "MAC address"), QT_TRANSLATE_NOOP("kestrovan", "Vendor"),
    QT_TRANSLATE_NOOP("kestrovan", "Hostname"), QT_TRANSLATE_NOOP("kestrovan", "Latency"),
    QT_TRANSLATE_NOOP("kestrovan", "Ports"),    QT_TRANSLATE_NOOP("kestrovan", "Label"),
    "",
};
inline constexpr int COLUMN_COUNT = static_cast<int>(COLUMNS.size());

// Default widths in px by column, for the narrow and the wide layout; -1 marks
// a flexible column (the host picks its width). IP address and Latency hold
// their longest values, "255.255.255.255" and "9999 ms", in the bundled
// monospace face within the cells' 12 px insets; Latency also its title in
// every catalogue.
inline constexpr std::array<int, 9> COLUMN_WIDTHS = {92, 134, 162, 190, -1, 82, 88, -1, 30};
inline constexpr std::array<int, 9> WIDE_COLUMN_WIDTHS = {96, 136, 162, 190, 124, 84, 88, -1, 30};

// Label cells: the record's label_confirmed.
inline constexpr int ROLE_LABEL_CONFIRMED = Qt::UserRole + 1;
// Group header rows of the grouping proxy: a GroupHeader. This model never answers it.
inline constexpr int ROLE_GROUP_HEADER = Qt::UserRole + 2;

// Shown in the host name, latency and ports cells of a row not yet enriched.
inline const QString PENDING_TEXT = QStringLiteral("\u2026");
// Shown in blank cells.
inline const QString BLANK_TEXT = QStringLiteral("\u2014");

// What a group header row carries in ROLE_GROUP_HEADER.
struct GroupHeader {
    QString name;  // translated group name
    int count = 0;  // devices of the group beneath, at least 1

    bool operator==(const GroupHeader&) const = default;
};

// The pill of a device status: theme token names and the untranslated label
// source (callers translate it).
struct StatusPill {
    QString background;
    QString foreground;
    QString label;

    bool operator==(const StatusPill&) const = default;
};

// Exact-text lookup; any other status (the empty one too) gives the gray pill
// with the status title-cased.
StatusPill status_pill_tokens(const QString& status);

// The statuses that have a pill of their own, in table order, with their label sources.
struct StatusLabelSource {
    const char* status;
    const char* label;
};
extern const std::array<StatusLabelSource, 4> STATUS_PILL_LABELS;

// Every letter that starts a run of letters upper case, the rest lower case;
// other characters unchanged ("x2y" -> "X2Y").
QString title_case(const QString& text);

// Cached fonts, one per (family tag, weight, pixel size); return copies, so a
// caller may change its font without touching the cache. GUI thread only.
// The monospace family is the application's "monoFamily" property, else
// "Courier New"; it is fixed when a key is first asked for.
QFont _mono_font(QFont::Weight weight = QFont::Normal, int size = 12);
QFont _ui_font(QFont::Weight weight = QFont::Medium, int size = 13);

class DeviceTableModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeviceTableModel)

public:
    DeviceTableModel();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // As the base class answers, without its virtual calls: sorting proxies
    // ask for an index on every comparison.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Appends a row even when its key is present; the key then names the new row.
    void add_device(DeviceRef entry);
    // add_device for each entry in order, as one insertion of rows.
    void add_devices(std::vector<DeviceRef> entries);
    // Replaces the row of the entry's key in place, or appends one.
    void upsert_device(DeviceRef entry);
    // Replaces the row of the entry's key in place; false, and nothing changes, when unknown.
    bool update_device_if_present(DeviceRef entry);
    // The record of a row; throws std::out_of_range outside 0 .. rowCount() - 1.
    const DeviceRef& device_at(int row) const;
    // Puts the entry at the row without touching the key index; throws
    // std::out_of_range outside 0 .. rowCount() - 1 and then emits nothing.
    void update_device(int row, DeviceRef entry);
    // Sets "conflict" on the MAC rows of IPs that two or more distinct MACs
    // claim; returns the number of such IPs. Emits nothing.
    int mark_conflicts();
    // Marks every row enriched and repaints the whole table once.
    void refresh_all();
    // Removes every row and key inside one model reset; keeps the sort indicator.
    void clear();
    // A new list holding the rows' own records, in row order.
    std::vector<DeviceRef> all_devices() const;
    void set_sort_indicator(std::optional<int> col);
    std::optional<int> sort_indicator() const { return _sort_col; }

public Q_SLOTS:
    // The scan worker's signals, connected queued: the record becomes a shared one here.
    void on_discovered(kestrovan::DeviceEntry entry);
    void on_device_found(kestrovan::DeviceEntry entry);

private:
    static QString _key(const DeviceEntry& entry);
    void _append(DeviceRef entry);
    void _replace(int row, DeviceRef entry);
    void _check_row(int row) const;

    static std::optional<QString> _display(const DeviceEntry& entry, int col);
    static std::optional<QColor> _foreground(const DeviceEntry& entry, int col);
    static std::optional<QColor> _background(const DeviceEntry& entry);
    static std::optional<QFont> _font(const DeviceEntry& entry, int col);

    std::vector<DeviceRef> _devices;
    QHash<QString, int> _index;
    std::optional<int> _sort_col;
};

}  // namespace kestrovan::ui

Q_DECLARE_METATYPE(kestrovan::ui::GroupHeader)
