// The drawer's shell: overlay, panel geometry, slides, open and close, keys,
// scrim, resizes and the scrolling body with its sections in order.
#include "kestrovan/ui/drawer/device_drawer.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFrame>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/ui/drawer/wrapping_label.h"
#include "kestrovan/ui/shared/widgets.h"

namespace kestrovan::ui {

// Builds the drawer as an overlay that covers its host window, dims it and slides a panel in from
// the trailing edge, left when the app runs right to left. open_for copies the list, renders, lays
// out and starts the slide; close_drawer slides back out, and the overlay hides only when that
// slide has finished. _open and _closing carry this state: _open gates resizes and filtered keys,
// _closing tells _on_slide_done which slide ended. The panel's place derives from the overlay's
// size, so _cover_host must come before _layout_panel, and that before _slide_in.
QLabel* _eyebrow(const QString& text) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("drawerEyebrow"));
    label->setTextFormat(Qt::PlainText);
    label->setText(text.toUpper());
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, EYEBROW_SPACING_PX);
    label->setFont(font);
    return label;
}

// takeAt returns null on an empty layout, which ends the loop. Widgets are hidden at once because
// deleteLater acts only back in the event loop; until then old rows would show among the new ones.
void _clear_layout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// The panel must exist before the header and body are built, and both before _wire_actions and the
// filter loop, which work on finished widgets. _open stays false throughout, so a resize arriving
// early never reaches _layout_panel while _slide is null.
DeviceDrawer::DeviceDrawer(QWidget* host, LabelHandler on_label_change)
    : QWidget(host), _on_label_change(std::move(on_label_change)) {
    setObjectName(QStringLiteral("deviceDrawerOverlay"));
    setFocusPolicy(Qt::StrongFocus);

    _panel = new QFrame(this);
    _panel->setObjectName(QStringLiteral("deviceDrawerPanel"));
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_build_header());
    column->addWidget(_build_body(), 1);

    _wire_actions();
    // A focused button would take Up and Down to move the focus: they reach
    // the drawer first. The body's focusable widgets are all built by now.
    for (QWidget* child : _panel->findChildren<QWidget*>())
        if (child->focusPolicy() != Qt::NoFocus) child->installEventFilter(this);

    _slide = new QPropertyAnimation(_panel, "pos", this);
    _slide->setDuration(SLIDE_MS);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_slide, &QPropertyAnimation::finished, this,
            [this] { guard_slot("DeviceDrawer._on_slide_done", [this] { _on_slide_done(); }); });

    if (host != nullptr) {
        host->installEventFilter(this);
        _followed = host;
    }
    hide();
}

// _followed is a QPointer, so it reads null if the host has already been destroyed.
DeviceDrawer::~DeviceDrawer() {
    if (_followed) _followed->removeEventFilter(this);
    _stop_watch();
}

QScrollArea* DeviceDrawer::_build_body() {
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("deviceDrawerScroll"));
    // The body takes the viewport's width, so long text wraps instead of needing the horizontal
    // bar switched off below.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click in the panel must not move the focus to the scroll area, which
    // would then take Up and Down for scrolling instead of stepping.
    _scroll->setFocusPolicy(Qt::NoFocus);
    // Up and Down that a child of the body passes on step devices before the
    // scroll area would scroll with them.
    _scroll->installEventFilter(this);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("deviceDrawerBody"));
    _body = new QVBoxLayout(body);
    _body->setContentsMargins(18, 16, 18, 16);
    _body->setSpacing(18);

    auto* identity = new QWidget;
    auto* identity_col = new QVBoxLayout(identity);
    identity_col->setContentsMargins(0, 0, 0, 0);
    identity_col->setSpacing(3);
    _ip_label = new QLabel;
    _ip_label->setObjectName(QStringLiteral("drawerIp"));
    _ip_label->setTextFormat(Qt::PlainText);
    _ip_label->setLayoutDirection(Qt::LeftToRight);
    _ip_label->setAlignment(Qt::AlignVCenter | leading_align());
    _host_label = new WrappingLabel;  // wraps a host name of any length
    _host_label->setObjectName(QStringLiteral("drawerHostLine"));
    _host_label->setAlignment(Qt::AlignVCenter | leading_align());
    identity_col->addWidget(_ip_label);
    identity_col->addWidget(_host_label);

    _body->addWidget(identity);
    _body->addWidget(_build_label_section());
    _body->addWidget(_build_details_section());
    _body->addWidget(_build_protocols_section());
    _body->addWidget(_build_latency_section());
    _body->addWidget(_build_actions_section());
    // Takes up spare height, so that the sections stay together at the top of a tall panel.
    _body->addStretch(1);

    _scroll->setWidget(body);
    return _scroll;
}

// Null while _index is still -1, before the first opening; callers must check for it.
DeviceRef DeviceDrawer::current_device() const {
    if (_index < 0 || _index >= static_cast<int>(_devices.size())) return nullptr;
    return _devices[static_cast<std::size_t>(_index)];
}

void DeviceDrawer::_cover_host() {
    if (const QWidget* host = parentWidget()) setGeometry(host->rect());
}

// The panel takes PANEL_W or the floored share of the overlay, whichever is smaller: 1000 px wide
// gives 420 at x 580, 410 px gives 377 (from 377.2) at x 33. During a slide only the size changes,
// because the animation owns the position.
void DeviceDrawer::_layout_panel() {
    const int w = std::min(PANEL_W, static_cast<int>(std::floor(width() * PANEL_MAX_SHARE)));
    _panel->resize(w, height());
    if (_slide->state() != QAbstractAnimation::Running) _panel->move(app_is_rtl() ? 0 : width() - w, 0);
}

void DeviceDrawer::_slide_in() {
    const int w = _panel->width();
    _slide->stop();
    const int off_x = app_is_rtl() ? -w : width();
    const int rest_x = app_is_rtl() ? 0 : width() - w;
    _panel->move(off_x, 0);
    _slide->setStartValue(QPoint(off_x, 0));
    _slide->setEndValue(QPoint(rest_x, 0));
    _slide->start();
}

// Starts from where the panel is now, so closing halfway through the opening slide causes no jump.
void DeviceDrawer::_slide_out() {
    _slide->stop();
    const int off_x = app_is_rtl() ? -_panel->width() : width();
    _slide->setStartValue(_panel->pos());
    _slide->setEndValue(QPoint(off_x, 0));
    _slide->start();
}

void DeviceDrawer::_on_slide_done() {
    if (_closing) {
        // Cleared before hide and the signal, so a slot on closed() sees a finished drawer and may
        // open it again.
        _closing = false;
        hide();
        Q_EMIT closed();
    } else {
        // A resize during the slide left the animation's end value outdated; the animation has
        // stopped by now, so this puts the panel at its proper resting place.
        _layout_panel();
    }
}

void DeviceDrawer::open_for(const std::vector<DeviceRef>& devices, int index) {
    if (devices.empty()) return;
    _devices = devices;
    const int last = static_cast<int>(_devices.size()) - 1;
    // Clamps into the list: with five devices, 9 becomes 4 and -3 becomes 0.
    _index = std::max(0, std::min(last, index));
    _render();
    // Every opening starts at the top, where the address is.
    _scroll->verticalScrollBar()->setValue(0);
    _cover_host();
    _layout_panel();
    // Set before show, so that a resize delivered with it is handled. Clearing _closing lets a
    // reopening interrupt a closing slide: stopping that midway emits no finished signal, and the
    // new slide ends as an opening one.
    _open = true;
    _closing = false;
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    _slide_in();
    _start_watch_current();
}

void DeviceDrawer::close_drawer() {
    // Also makes a second call during the closing slide harmless, since _open is already false
    // then.
    if (!_open) return;
    _stop_watch();
    _open = false;
    _closing = true;
    _slide_out();
}

void DeviceDrawer::mousePressEvent(QMouseEvent* event) {
    // Accepted wherever it lands, so no press passes through to the window below. Presses that the
    // panel's children ignore arrive here too, hence the geometry test.
    event->accept();
    if (!_panel->geometry().contains(event->position().toPoint()))
        guard_slot("DeviceDrawer.close_drawer", [this] { close_drawer(); });
}

void DeviceDrawer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        guard_slot("DeviceDrawer.close_drawer", [this] { close_drawer(); });
        return;
    case Qt::Key_Up:
        event->accept();
        guard_slot("DeviceDrawer._prev", [this] { _prev(); });
        return;
    case Qt::Key_Down:
        event->accept();
        guard_slot("DeviceDrawer._next", [this] { _next(); });
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// The panel is a child widget, so it is painted on top of the scrim and is not dimmed.
void DeviceDrawer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), SCRIM_COLOR);
}

void DeviceDrawer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!_open) return;
    // Setting an unchanged geometry sends no new resize event, so this does not recurse.
    _cover_host();
    _layout_panel();
}

// Runs for every hide, including one that comes with the host and not through close_drawer.
void DeviceDrawer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _stop_watch();
}

bool DeviceDrawer::eventFilter(QObject* watched, QEvent* event) {
    // Our choice: an open drawer follows the window while it is resized.
    if (watched == _followed && event->type() == QEvent::Resize && _open)
        guard_slot("DeviceDrawer._cover_host", [this] { _cover_host(); });
    if (event->type() == QEvent::KeyPress && _open && watched != _followed) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // The label editor keeps them: neither a step nor a scroll.
            if (watched == _label_input) return true;
            if (key == Qt::Key_Up) guard_slot("DeviceDrawer._prev", [this] { _prev(); });
            else guard_slot("DeviceDrawer._next", [this] { _next(); });
            // Consumed, so the focused child neither moves the focus nor scrolls after the step.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrovan::ui
