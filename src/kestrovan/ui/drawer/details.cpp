// The drawer's read-only sections: detail rows and one row per open port.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/scan/enrichment/ports.h"
#include "kestrovan/ui/drawer/device_drawer.h"
#include "kestrovan/ui/drawer/wrapping_label.h"

namespace kestrovan::ui {

namespace {

// The name is the object name that style rules can select. The format is set before the text, so
// angle brackets in it are shown as typed and not detected as rich text.
QLabel* plain_label(const QString& name, const QString& text) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString or_dash(const QString& value) { return value.isEmpty() ? DRAWER_DASH : value; }

}  // namespace

// Keeps the order and any duplicates of the list: 22 and 80 become "22", PORTS_SEP, "80". An empty
// list gives the dash, not an empty string.
QString _ports_text(const std::vector<int>& ports) {
    if (ports.empty()) return DRAWER_DASH;
    QStringList parts;
    parts.reserve(static_cast<qsizetype>(ports.size()));
    for (const int port : ports) parts << QString::number(port);
    return parts.join(PORTS_SEP);
}

// Creates only the empty layout; _render_details fills it and so must run later.
QWidget* DeviceDrawer::_build_details_section() {
    auto* section = new QWidget;
    _details = new QVBoxLayout(section);
    _details->setContentsMargins(0, 0, 0, 0);
    _details->setSpacing(0);
    return section;
}

QWidget* DeviceDrawer::_build_protocols_section() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_eyebrow(t(DRAWER_PROTOCOLS)));
    // The rows get a holder of their own, so clearing _protos on each render leaves the heading
    // above in place.
    auto* holder = new QWidget;
    _protos = new QVBoxLayout(holder);
    _protos->setContentsMargins(0, 4, 0, 0);
    _protos->setSpacing(0);
    column->addWidget(holder);
    return section;
}

QFrame* DeviceDrawer::_detail_row(const QString& key, const QString& value, bool mono) {
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("drawerDetailRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 7, 0, 7);
    layout->setSpacing(10);
    QLabel* key_label = plain_label(QStringLiteral("drawerDetailKey"), key);
    key_label->setAlignment(Qt::AlignTop | leading_align());
    // Keeps the key beside the first line when the value wraps over several.
    layout->addWidget(key_label, 0, Qt::AlignTop);
    layout->addStretch(1);
    // A long value wraps within the row, its whole text selectable.
    auto* shown = new WrappingLabel;
    shown->setObjectName(mono ? QStringLiteral("drawerDetailMono") : QStringLiteral("drawerDetailVal"));
    shown->setText(value);
    // Picks the trailing edge by hand: left in a right-to-left interface, right otherwise.
    shown->setAlignment((app_is_rtl() ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    // Qt swaps left and right in a right-to-left widget unless AlignAbsolute is set. A mono value
    // is forced left to right, so its alignment is already taken literally; other values keep the
    // interface's direction and need the flag, or the edge chosen above would be flipped back.
    if (mono) shown->setLayoutDirection(Qt::LeftToRight);
    // Wrapped lines keep to the row's trailing edge in either direction.
    else shown->setAlignment(shown->alignment() | Qt::AlignAbsolute);
    layout->addWidget(shown);
    return row;
}

QFrame* DeviceDrawer::_proto_row(int port, const QString& name) {
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("drawerProtoRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(10);
    QLabel* number = plain_label(QStringLiteral("drawerProtoPort"), QString::number(port));
    // A fixed width starts the names at the same place in each row, whether the port is 22 or
    // 8080.
    number->setFixedWidth(44);
    number->setLayoutDirection(Qt::LeftToRight);
    number->setAlignment(leading_align() | Qt::AlignVCenter);
    layout->addWidget(number);
    layout->addWidget(plain_label(QStringLiteral("drawerProtoName"), name));
    layout->addStretch(1);
    return row;
}

// Clears the old rows first, so a render for another device replaces them instead of adding to
// them. An absent MAC becomes an empty string and then the dash, just like an empty one.
void DeviceDrawer::_render_details(const DeviceEntry& dev) {
    _clear_layout(_details);
    _details->addWidget(_detail_row(t(DRAWER_MAC), or_dash(dev.mac.value_or(QString())), true));
    _details->addWidget(_detail_row(t(DRAWER_VENDOR), dev.vendor, false));
    _details->addWidget(_detail_row(t(DRAWER_HOSTNAME), or_dash(dev.hostname), true));
    _details->addWidget(_detail_row(t(DRAWER_OS_HINT), or_dash(dev.os_hint), true));
    _details->addWidget(_detail_row(t(DRAWER_OPEN_PORTS), _ports_text(dev.ports), true));
}

void DeviceDrawer::_render_protocols(const DeviceEntry& dev) {
    _clear_layout(_protos);
    // With no ports a single dash stands in for the rows, so the section is not left blank under
    // its heading.
    if (dev.ports.empty()) {
        _protos->addWidget(plain_label(QStringLiteral("drawerProtoEmpty"), DRAWER_DASH));
        return;
    }
    // Adds one row per list entry in the list's order, matching the open-ports text in the
    // details.
    for (const int port : dev.ports) _protos->addWidget(_proto_row(port, scan::protocol_name(port)));
}

}  // namespace kestrovan::ui
