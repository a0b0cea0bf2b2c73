// The "This network" card: the outbound adapter's name, address, mask,
// gateway, DNS server and mode, gathered off the GUI thread. GUI thread only.
#pragma once

#include <QMap>
#include <QString>
#include <QCoreApplication>

#include "kestrovan/ui/toolkit/card.h"
#include "kestrovan/ui/toolkit/key_value.h"
#include "kestrovan/ui/toolkit/network_info_task.h"

class QLabel;
class QShowEvent;

namespace kestrovan::ui {

namespace detail {

// One row of the card: its label, the NetworkInfo field shown, copyable or not.
struct NetRow {
    const char* label;
    const char* key;
    bool copyable;
};
inline constexpr NetRow NET_ROWS[] = {
    {QT_TRANSLATE_NOOP("kestrovan", "Adapter"), "adapter", false},
    {QT_TRANSLATE_NOOP("kestrovan", "Your IP"), "ip", true},
    {QT_TRANSLATE_NOOP("kestrovan", "Subnet"), "netmask", false},  // the dotted mask
    {QT_TRANSLATE_NOOP("kestrovan", "Gateway"), "gateway", true},
    {QT_TRANSLATE_NOOP("kestrovan", "DNS"), "dns", false},
    {QT_TRANSLATE_NOOP("kestrovan", "Mode"), "mode", false},
};

}  // namespace detail

// The text of a NetworkInfo field by its key; empty for an unknown key.
QString _net_field(const scan::NetworkInfo& info, const QString& key);

class NetworkInfoCard final : public ToolkitCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkInfoCard)
public:
    explicit NetworkInfoCard(QWidget* parent = nullptr);

    // The record last received; absent before the first result and when no
    // usable adapter was found. Starts nothing.
    const MaybeNetworkInfo& last_info() const { return _last_info; }
    // Gathers again (the scan page calls it at construction and after every
    // scan); ignored while a gathering runs.
    void gather();
    bool is_gathering() const { return _gathering; }

    QLabel* value_label(const QString& key) const { return _values.value(key); }

protected:
    // The first show gathers, also while collapsed.
    void showEvent(QShowEvent* event) override;

private:
    QLabel* _add_info_row(const QString& label, bool copyable = false);
    void _on_info(const MaybeNetworkInfo& info);
    void _copy(const QString& text);

    QMap<QString, QLabel*> _values;
    bool _gathered = false;
    bool _gathering = false;  // a task runs for this card
    MaybeNetworkInfo _last_info;
};

}  // namespace kestrovan::ui
