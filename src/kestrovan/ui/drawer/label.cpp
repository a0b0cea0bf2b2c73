// The drawer's label section: the editor of the user's own label for the
// device's MAC address and the suggestion chip.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/scan/enrichment/classify.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/telemetry/service.h"
#include "kestrovan/ui/drawer/device_drawer.h"
#include "kestrovan/ui/shared/toast.h"
#include "kestrovan/ui/shared/widgets.h"

namespace kestrovan::ui {

namespace {

bool has_mac(const DeviceEntry& dev) { return dev.mac.has_value() && !dev.mac->isEmpty(); }

}  // namespace

QWidget* DeviceDrawer::_build_label_section() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(_eyebrow(t(DRAWER_LABEL)));

    auto* edit_row = new QHBoxLayout;
    edit_row->setContentsMargins(0, 0, 0, 0);
    edit_row->setSpacing(8);
    _label_input = new AppLineEdit;
    _label_input->setObjectName(QStringLiteral("drawerLabelInput"));
    _label_input->setPlaceholderText(t(DRAWER_LABEL_PLACEHOLDER));
    // As tall as Save, whose script may need more height than the input's text.
    _label_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _save_btn = new QPushButton(t(DRAWER_SAVE));
    _save_btn->setObjectName(QStringLiteral("drawerSaveBtn"));
    _save_btn->setCursor(Qt::PointingHandCursor);
    // Return in the editor saves through returnPressed; the button must not
    // take that key as a default button as well.
    _save_btn->setAutoDefault(false);
    edit_row->addWidget(_label_input, 1);
    edit_row->addWidget(_save_btn);
    column->addLayout(edit_row);

    _label_error = new QLabel;
    _label_error->setObjectName(QStringLiteral("drawerLabelError"));
    _label_error->setTextFormat(Qt::PlainText);
    _label_error->setWordWrap(true);
    _label_error->hide();
    column->addWidget(_label_error);

    _sugg_row = new QWidget;
    auto* sugg = new QHBoxLayout(_sugg_row);
    sugg->setContentsMargins(0, 0, 0, 0);
    sugg->setSpacing(7);
    auto* caption = new QLabel;
    caption->setObjectName(QStringLiteral("drawerSuggLabel"));
    caption->setTextFormat(Qt::PlainText);
    caption->setText(t(DRAWER_SUGGESTED));
    _sugg_chip = new QPushButton;
    _sugg_chip->setObjectName(QStringLiteral("drawerSuggChip"));
    _sugg_chip->setFixedHeight(22);
    _sugg_chip->setCursor(Qt::PointingHandCursor);
    _sugg_chip->setAutoDefault(false);
    sugg->addWidget(caption);
    sugg->addWidget(_sugg_chip);
    sugg->addStretch(1);
    column->addWidget(_sugg_row);
    return section;
}

void DeviceDrawer::_render_label(const DeviceEntry& dev) {
    const bool mac = has_mac(dev);
    _label_error->hide();
    _save_btn->setEnabled(mac);
    _label_input->setEnabled(mac);
    _label_input->setPlaceholderText(t(mac ? DRAWER_LABEL_PLACEHOLDER : DRAWER_NEEDS_MAC));
    const QString confirmed = dev.label_confirmed ? dev.label : QString();
    _label_input->setText(confirmed);
    const QString suggestion = (!dev.label.isEmpty() && !dev.label_confirmed)
                                   ? dev.label
                                   : scan::suggest_label(dev.ports, dev.vendor).label;
    const bool show = !suggestion.isEmpty() && confirmed.isEmpty() && mac;
    _sugg_row->setVisible(show);
    if (show) _sugg_chip->setText(suggestion);
}

void DeviceDrawer::_save_label() {
    const DeviceRef dev = current_device();
    if (!dev || !has_mac(*dev)) return;
    const QString value = _label_input->text().trimmed();
    // A handler that throws (the store failed) ends the save here: the
    // section says why and keeps the text as typed. Without a handler nothing
    // is stored, so nothing is reported as saved either.
    const bool stored = static_cast<bool>(_on_label_change);
    if (stored) {
        try {
            _on_label_change(*dev->mac, value);
        } catch (const std::exception& e) {
            // Said here, in the section, so not again by the guard.
            _label_error->setText(fmt(t(DRAWER_LABEL_NOT_SAVED), QString::fromUtf8(e.what())));
            _label_error->show();
            mark_failure_told(std::current_exception());
            throw;
        }
        telemetry::track_override_used();
    }
    _render_label(*dev);
    if (stored) toast(this, t(DRAWER_LABEL_SAVED));
}

void DeviceDrawer::_use_suggestion() {
    _label_input->setText(_sugg_chip->text());
    _label_input->setFocus(Qt::OtherFocusReason);
}

}  // namespace kestrovan::ui
