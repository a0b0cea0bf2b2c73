// The drawer's action grid, and the wiring of the actions and of the label
// section's controls.
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "kestrovan/slot_guard.h"
#include "kestrovan/ui/device_drawer.h"
#include "kestrovan/ui/widgets.h"

namespace kestrovan::ui {

QWidget* DeviceDrawer::_build_actions_section() {
    // Created without a parent, so the caller must place or own it; the layout belongs to the
    // section.
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return section;
}

void DeviceDrawer::_wire_actions() {
    // One handler serves the button and the Return key, so both save alike. The controls must
    // exist before this runs. With `this` as context, Qt drops the connections when the drawer is
    // destroyed.
    const auto save = [this] { guard_slot("DeviceDrawer._save_label", [this] { _save_label(); }); };
    connect(_save_btn, &QPushButton::clicked, this, save);
    connect(_label_input, &QLineEdit::returnPressed, this, save);
    connect(_sugg_chip, &QPushButton::clicked, this,
            [this] { guard_slot("DeviceDrawer._use_suggestion", [this] { _use_suggestion(); }); });
}

void DeviceDrawer::_render_actions(const DeviceEntry&) {}

}  // namespace kestrovan::ui
