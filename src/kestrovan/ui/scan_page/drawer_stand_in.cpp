/*
 * Keeps a list of devices with a current index and lays a panel over the host window when opened.
 * open_for replaces the list, step moves within it, and save_label hands the current device's MAC
 * and the trimmed text to the stored callback.
 */
#include "kestrovan/ui/scan_page/drawer_stand_in.h"

#include <algorithm>

namespace kestrovan::ui {

_DrawerStandIn::_DrawerStandIn(QWidget* host, LabelChangeFn on_label_change)
    : QWidget(host), _on_label_change(std::move(on_label_change)) {
    setObjectName(QStringLiteral("deviceDrawerOverlay"));
    hide();
}

void _DrawerStandIn::open_for(std::vector<DeviceRef> devices, int index) {
    if (devices.empty()) return;
    _devices = std::move(devices);
    _index = std::clamp(index, 0, static_cast<int>(_devices.size()) - 1);
    ++_opens;
    if (QWidget* host = parentWidget()) setGeometry(host->rect());
    show();
    raise();
}

void _DrawerStandIn::step(int delta) {
    if (_devices.empty()) return;
    // Clamping stops at the ends: with five devices, a step of 1 from index 4 stays at 4.
    _index = std::clamp(_index + delta, 0, static_cast<int>(_devices.size()) - 1);
}

void _DrawerStandIn::save_label(const QString& text) {
    const DeviceRef device = current_device();
    if (!device || !device->mac || device->mac->isEmpty() || !_on_label_change) return;
    _on_label_change(*device->mac, text.trimmed());
}

DeviceRef _DrawerStandIn::current_device() const {
    return _devices.empty() ? nullptr : _devices[static_cast<std::size_t>(_index)];
}

}  // namespace kestrovan::ui
