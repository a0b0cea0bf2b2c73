// The drawer's action grid, and the wiring of the actions and of the label
// section's controls.
#include <system_error>

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "kestrovan/errors.h"
#include "kestrovan/i18n.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/ui/drawer/device_drawer.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/shared/widgets.h"
#include "kestrovan/wol.h"

namespace kestrovan::ui {

namespace {

// An absent MAC and an empty one count the same. Both the button state and the actions use this
// test, so they agree on what is missing.
bool has_mac(const DeviceEntry& dev) { return dev.mac && !dev.mac->isEmpty(); }

}  // namespace

QWidget* DeviceDrawer::_build_actions_section() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(_eyebrow(t(DRAWER_ACTIONS)));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    for (int i = 0; i < static_cast<int>(ACTIONS.size()); ++i) {
        const char* key = ACTIONS[static_cast<std::size_t>(i)];
        auto* button = new QPushButton(t(key));
        button->setObjectName(QStringLiteral("drawerActionBtn"));
        button->setCursor(Qt::PointingHandCursor);
        // Fills two columns row by row: index 5 lands in row 2, column 1.
        grid->addWidget(button, i / 2, i % 2);
        // Stored under the untranslated key, not the button's text, so lookups work the same in
        // every language.
        _action_btns[QString::fromLatin1(key)] = button;
    }
    column->addLayout(grid);
    return section;
}

// Gives null for a key that is not in ACTIONS or before the grid is built. _wire_actions and
// _render_actions use the result directly, so the keys they pass must be spelled exactly as in
// ACTIONS.
QPushButton* DeviceDrawer::action_button(const char* key) const {
    const auto it = _action_btns.find(QString::fromLatin1(key));
    return it == _action_btns.end() ? nullptr : it->second;
}

// Needs the action grid, _save_btn, _label_input and _sugg_chip to exist already. It should run
// once per drawer, because a second call would connect each control again and run its action twice
// per click.
void DeviceDrawer::_wire_actions() {
    const auto wire = [this](const char* key, const char* where, auto run) {
        // Copies where and run into the connection, since both are gone once wire returns.
        connect(action_button(key), &QPushButton::clicked, this, [where, run] { guard_slot(where, run); });
    };
    wire("Wake-on-LAN", "DeviceDrawer._act_wol", [this] { _act_wol(); });
    wire("Open in browser", "DeviceDrawer._act_browser", [this] { _act_browser(); });
    wire("RDP", "DeviceDrawer._act_connect", [this] { _act_connect(QStringLiteral("rdp"), QStringLiteral("RDP")); });
    wire("SSH", "DeviceDrawer._act_connect", [this] { _act_connect(QStringLiteral("ssh"), QStringLiteral("SSH")); });
    wire("Telnet", "DeviceDrawer._act_connect",
         [this] { _act_connect(QStringLiteral("telnet"), QStringLiteral("Telnet")); });
    wire("Copy IP", "DeviceDrawer._act_copy_ip", [this] { _act_copy_ip(); });
    wire("Copy MAC", "DeviceDrawer._act_copy_mac", [this] { _act_copy_mac(); });

    const auto save = [this] { guard_slot("DeviceDrawer._save_label", [this] { _save_label(); }); };
    connect(_save_btn, &QPushButton::clicked, this, save);
    // Return in the input runs the same slot as the save button.
    connect(_label_input, &QLineEdit::returnPressed, this, save);
    connect(_sugg_chip, &QPushButton::clicked, this,
            [this] { guard_slot("DeviceDrawer._use_suggestion", [this] { _use_suggestion(); }); });
}

// Only these two actions need a MAC; the others work from the IP address and stay as they are.
void DeviceDrawer::_render_actions(const DeviceEntry& dev) {
    const bool mac = has_mac(dev);
    action_button("Wake-on-LAN")->setEnabled(mac);
    action_button("Copy MAC")->setEnabled(mac);
}

// Reads the device at click time and tests the MAC again, so it does not rely on the button state
// set by the last render.
void DeviceDrawer::_act_wol() {
    const DeviceRef dev = current_device();
    if (!dev || !has_mac(*dev)) return;
    try {
        _action_ports.send_wol(*dev->mac, dev->ip);
    } catch (const NoLocalSubnetError&) {
        toast(this, fmt(t(DRAWER_WOL_NO_SUBNET), ltr(dev->ip)));
        return;
    } catch (const std::system_error&) {
        toast(this, t(DRAWER_WOL_FAILED));
        return;
    } catch (const ValueError&) {
        toast(this, t(DRAWER_WOL_FAILED));
        return;
    }
    // Reached when send_wol returned without throwing; it does not show that the device woke up.
    toast(this, fmt(t(DRAWER_WOL_SENT), ltr(*dev->mac)));
}

void DeviceDrawer::_act_browser() {
    const DeviceRef dev = current_device();
    if (!dev) return;
    // The outcome may arrive after the drawer is gone, so the callback holds a QPointer and tests
    // it first. The address is copied because another device may be showing by then, and the
    // message must name the one that was clicked.
    const QPointer<DeviceDrawer> self(this);
    const QString ip = dev->ip;
    _action_ports.open_browser(ip, [self, ip](LaunchOutcome outcome) {
        if (!self || outcome == LaunchOutcome::Started) return;
        toast(self, outcome == LaunchOutcome::InvalidAddress ? fmt(t(DRAWER_BAD_ADDRESS), ltr(ip))
                                                             : t(DRAWER_NO_BROWSER));
    });
}

// proto is what the launcher receives, while name appears only in the messages. The outcome is
// handled as in _act_browser: a successful start is silent.
void DeviceDrawer::_act_connect(const QString& proto, const QString& name) {
    const DeviceRef dev = current_device();
    if (!dev) return;
    const QPointer<DeviceDrawer> self(this);
    const QString ip = dev->ip;
    _action_ports.launch(proto, ip, [self, ip, name](LaunchOutcome outcome) {
        if (!self) return;
        switch (outcome) {
        case LaunchOutcome::Started: return;
        case LaunchOutcome::InvalidAddress: toast(self, fmt(t(DRAWER_BAD_ADDRESS), ltr(ip))); return;
        case LaunchOutcome::NoTerminal: toast(self, fmt(t(DRAWER_NO_TERMINAL), name)); return;
        case LaunchOutcome::Failed: toast(self, fmt(t(DRAWER_CLIENT_FAILED), name)); return;
        // The only case that leaves the switch without returning; the toast below is its message,
        // and also the answer to a value not listed here.
        case LaunchOutcome::NoClient: break;
        }
        toast(self, fmt(t(DRAWER_NO_CLIENT), name));
    });
}

void DeviceDrawer::_act_copy_ip() {
    if (const DeviceRef dev = current_device()) _copy_value(dev->ip);
}

void DeviceDrawer::_act_copy_mac() {
    const DeviceRef dev = current_device();
    if (dev && has_mac(*dev)) _copy_value(*dev->mac);
}

// Replaces the clipboard's content, then confirms with the copied value. Callers check that there
// is a value to copy.
void DeviceDrawer::_copy_value(const QString& value) {
    QApplication::clipboard()->setText(value);
    toast(this, fmt(t(DRAWER_COPIED), ltr(value)));
}

}  // namespace kestrovan::ui
