/*
 * Shows one row per entry of NET_ROWS and fills them from a background job. The constructor makes
 * the rows and keeps their value labels in _values by key; gather() starts a NetworkInfoTask, and
 * _on_info() receives the record on the GUI thread and writes every row anew. Two flags steer
 * this: _gathered records that a gathering was ever asked for, _gathering that one is under way.
 */
#include "kestrovan/ui/toolkit/network_info_card.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QThreadPool>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/shared/icons.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {

// Also knows "cidr" and "mac", which have no row in NET_ROWS. A new row needs its key here, or it
// would always read as a dash.
QString _net_field(const scan::NetworkInfo& info, const QString& key) {
    if (key == QLatin1String("adapter")) return info.adapter;
    if (key == QLatin1String("ip")) return info.ip;
    if (key == QLatin1String("netmask")) return info.netmask;
    if (key == QLatin1String("gateway")) return info.gateway;
    if (key == QLatin1String("dns")) return info.dns;
    if (key == QLatin1String("mode")) return info.mode;
    if (key == QLatin1String("cidr")) return info.cidr;
    if (key == QLatin1String("mac")) return info.mac;
    return {};
}

NetworkInfoCard::NetworkInfoCard(QWidget* parent)
    : ToolkitCard(QCoreApplication::translate("kestrovan", "This network"), true, parent) {
    // Rows touch, since each brings its own margins of 4 px above and below: 8 px between the
    // contents of two rows.
    body->setSpacing(0);
    for (const auto& row : detail::NET_ROWS)
        _values.insert(QString::fromLatin1(row.key), _add_info_row(t(row.label), row.copyable));
}

QLabel* NetworkInfoCard::_add_info_row(const QString& label, bool copyable) {
    const KeyValueRow r = _make_key_value_row(label, this);
    r.value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    r.layout->addStretch(1);
    if (copyable) {
        auto* copy = new QPushButton(r.row);
        copy->setObjectName(QStringLiteral("netInfoCopy"));
        copy->setFixedSize(16, 16);
        copy->setCursor(Qt::PointingHandCursor);
        copy->setFocusPolicy(Qt::NoFocus);
        copy->setIcon(icons::icon(QStringLiteral("copy"), ThemeManager::instance().token(QStringLiteral("muted")), 12));
        copy->setToolTip(QCoreApplication::translate("kestrovan", "Copy"));
        QLabel* value = r.value;
        // The text is read from the label at the click, not when the row is made, so the button
        // copies the value shown at that moment.
        connect(copy, &QPushButton::clicked, this, [this, value] { _copy(value->text()); });
        r.layout->addWidget(copy);
    }
    body->addWidget(r.row);
    return r.value;
}

void NetworkInfoCard::showEvent(QShowEvent* event) {
    ToolkitCard::showEvent(event);
    // gather() sets this flag too, so if the owner has gathered before the first show, that show
    // does not start a second job.
    if (_gathered) return;
    gather();
}

void NetworkInfoCard::gather() {
    _gathered = true;
    // A request during a running job is dropped, not queued; the result under way serves both.
    if (_gathering) return;
    _gathering = true;
    auto* task = new detail::NetworkInfoTask;
    // The card is the context: a result for a card that is gone is dropped.
    connect(task->signals, &detail::NetInfoSignals::info, this, &NetworkInfoCard::_on_info);
    QThreadPool::globalInstance()->start(task);
}

void NetworkInfoCard::_on_info(const MaybeNetworkInfo& info) {
    _gathering = false;
    _last_info = info;
    // No record (again): every value reads "—", not a stale one.
    for (const auto& row : detail::NET_ROWS) {
        const QString key = QString::fromLatin1(row.key);
        // A missing record and an empty field both give an empty text and so end as DASH.
        const QString text = info ? _net_field(*info, key) : QString();
        // The lookup finds a label for each key because the constructor filled _values from the
        // same NET_ROWS.
        _values.value(key)->setText(text.isEmpty() ? DASH : text);
    }
}

void NetworkInfoCard::_copy(const QString& text) { _copy_value(this, text); }

}  // namespace kestrovan::ui
