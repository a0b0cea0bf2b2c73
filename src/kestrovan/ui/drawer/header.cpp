// The drawer's header, stepping between devices and the render of one device.
#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "kestrovan/i18n.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/ui/drawer/device_drawer.h"
#include "kestrovan/ui/scan/device_model.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {

// Builds the header row and moves the drawer through its device list. The arrow buttons and the Up
// and Down keys both end in _step, which clamps the index, renders the new record and restarts the
// watch. _render takes whatever current_device returns, fills the header and identity lines itself
// and hands the same record to each section. The host line puts a dash for an empty host name, as
// in "— · Vendor".
QString _host_line(const DeviceEntry& dev) {
    return (dev.hostname.isEmpty() ? DRAWER_DASH : dev.hostname) + HOST_LINE_SEP + dev.vendor;
}

// Must run before any _render, which writes to the pill widgets created here. Widgets made without
// a parent get one when their layout takes them in.
QWidget* DeviceDrawer::_build_header() {
    auto* header = new QFrame(_panel);
    header->setObjectName(QStringLiteral("deviceDrawerHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(10);

    _pill = new QFrame;
    _pill->setObjectName(QStringLiteral("drawerStatusPill"));
    _pill->setFixedHeight(22);
    auto* pill_row = new QHBoxLayout(_pill);
    pill_row->setContentsMargins(10, 0, 10, 0);
    pill_row->setSpacing(6);
    _pill_dot = new QFrame;
    _pill_dot->setObjectName(QStringLiteral("drawerStatusDot"));
    _pill_dot->setFixedSize(6, 6);
    _pill_text = new QLabel;
    _pill_text->setObjectName(QStringLiteral("drawerStatusText"));
    _pill_text->setTextFormat(Qt::PlainText);
    pill_row->addWidget(_pill_dot);
    pill_row->addWidget(_pill_text);

    row->addWidget(_pill);
    row->addWidget(_eyebrow(t(DRAWER_DEVICE)));
    row->addStretch(1);
    _prev_btn = _nav_button(QStringLiteral("\u2191"), t(DRAWER_PREV), &DeviceDrawer::_prev);
    _next_btn = _nav_button(QStringLiteral("\u2193"), t(DRAWER_NEXT), &DeviceDrawer::_next);
    _close_btn = _nav_button(QStringLiteral("\u2715"), t(DRAWER_CLOSE), &DeviceDrawer::close_drawer);
    // Replaces the name given by _nav_button, so style rules can tell this button from the arrows.
    _close_btn->setObjectName(QStringLiteral("drawerCloseBtn"));
    row->addWidget(_prev_btn);
    row->addWidget(_next_btn);
    row->addWidget(_close_btn);
    return header;
}

QPushButton* DeviceDrawer::_nav_button(const QString& glyph, const QString& tip, void (DeviceDrawer::*slot)()) {
    auto* button = new QPushButton(glyph);
    button->setObjectName(QStringLiteral("drawerNavBtn"));
    button->setToolTip(tip);
    button->setFixedSize(30, 30);
    button->setCursor(Qt::PointingHandCursor);
    // Clicks leave the focus where it was, so the keys keep working after a click.
    button->setFocusPolicy(Qt::NoFocus);
    // The member pointer is captured by value, since the parameter is gone by the time of a click.
    // Exceptions must not leave a Qt slot, hence the guard.
    connect(button, &QPushButton::clicked, this,
            [this, slot] { guard_slot("DeviceDrawer nav button", [this, slot] { (this->*slot)(); }); });
    return button;
}

void DeviceDrawer::_prev() { _step(-1); }
void DeviceDrawer::_next() { _step(1); }

void DeviceDrawer::_step(int delta) {
    if (_devices.empty()) return;
    const int last = static_cast<int>(_devices.size()) - 1;
    const int next = std::max(0, std::min(last, _index + delta));
    // At either end the clamp gives the same index: from 4 of five devices, one further is 5, cut
    // back to 4. Returning here keeps the running watch and any text being typed.
    if (next == _index) return;
    _index = next;
    _render();
    _start_watch_current();
}

void DeviceDrawer::_render() {
    // Holds its own reference to the shared record for the whole render.
    const DeviceRef dev = current_device();
    if (!dev) return;
    const ThemeManager& theme = ThemeManager::instance();
    const StatusPill pill = status_pill_tokens(dev->status);
    const QString& bg = theme.token(pill.background);
    const QString& fg = theme.token(pill.foreground);
    // Colours are read from the theme at each render. The radius is half the fixed size, 11 of 22
    // here and 3 of 6 for the dot, which makes round ends and a circle. The name selector keeps
    // the background off the child widgets.
    _pill->setStyleSheet(QStringLiteral("#drawerStatusPill{background:") + bg + QStringLiteral(";border-radius:11px}"));
    _pill_dot->setStyleSheet(QStringLiteral("#drawerStatusDot{background:") + fg + QStringLiteral(";border-radius:3px}"));
    _pill_text->setStyleSheet(QStringLiteral("#drawerStatusText{color:") + fg +
                              QStringLiteral(";font-size:11px;font-weight:700;background:transparent}"));
    _pill_text->setText(t(pill.label.toUtf8().constData()));

    const QString& ip_colour = theme.token(dev->status == status::CONFLICT ? QStringLiteral("red") : QStringLiteral("blue"));
    _ip_label->setStyleSheet(QStringLiteral("#drawerIp{color:") + ip_colour +
                             QStringLiteral(";font-family:'JetBrains Mono',monospace;font-size:22px;font-weight:700}"));
    _ip_label->setText(dev->ip);
    _host_label->setText(_host_line(*dev));

    _render_label(*dev);
    _render_details(*dev);
    _render_protocols(*dev);
    _render_latency(*dev);
    _render_actions(*dev);
}

}  // namespace kestrovan::ui
