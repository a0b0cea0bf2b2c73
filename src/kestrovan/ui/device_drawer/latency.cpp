// The drawer's latency section and its live watch of the shown device.
#include <QVBoxLayout>
#include <QWidget>

#include "kestrovan/ui/device_drawer.h"

namespace kestrovan::ui {

QWidget* DeviceDrawer::_build_latency_section() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    return section;
}

void DeviceDrawer::_render_latency(const DeviceEntry&) {}

void DeviceDrawer::_start_watch_current() {}

void DeviceDrawer::_stop_watch() {}

}  // namespace kestrovan::ui
