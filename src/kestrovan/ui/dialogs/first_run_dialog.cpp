/*
 * Shows the first-run consent card: three channel switches, expandable samples of what is sent,
 * and a Start button. Switch changes go out on the consent bus when there is one, and changes from
 * the bus come back into the switches. show_centered() disables the host's other children, and
 * closeEvent() enables them again. Each inspector toggle calls _reflow(), which fits the scroll
 * area to its content and the host's height before the card is refitted. Start, Escape and Enter
 * all end in _complete(); there is no cancel outcome.
 */
#include "kestrovan/ui/dialogs/first_run_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/telemetry/channels.h"
#include "kestrovan/telemetry/consent.h"
#include "kestrovan/telemetry/copy.h"
#include "kestrovan/ui/shared/widgets.h"

namespace kestrovan::ui {

namespace {

const QString ARROW_RIGHT = QStringLiteral("\u25B8");
const QString ARROW_LEFT = QStringLiteral("\u25C2");
const QString ARROW_DOWN = QStringLiteral("\u25BE");

// A closed section's arrow points along the reading direction; an open one points down in either
// direction.
QString collapsed_arrow() { return app_is_rtl() ? ARROW_LEFT : ARROW_RIGHT; }

// Created without a parent; the layout it is added to gives it one. Several labels share a name,
// so a lookup by name cannot tell them apart.
QLabel* wrapped_label(const QString& name, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// ---- Inspector ------------------------------------------------------------

detail::Inspector::Inspector(const std::vector<std::pair<QString, QString>>& samples, QWidget* parent,
                            std::function<void()> on_toggled)
    : QFrame(parent), _on_toggled(std::move(on_toggled)) {
    setObjectName(QStringLiteral("firstRunInspectorWrap"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    _header = new QPushButton(this);
    _header->setObjectName(QStringLiteral("firstRunInspectorBtn"));
    _header->setCursor(Qt::PointingHandCursor);
    _header->setFocusPolicy(Qt::NoFocus);
    // The button has no text of its own; its arrow and caption are child labels in this layout.
    auto* header_layout = new QHBoxLayout(_header);
    header_layout->setContentsMargins(0, 0, 0, 0);
    header_layout->setSpacing(6);
    _arrow = new QLabel(collapsed_arrow(), _header);
    _arrow->setObjectName(QStringLiteral("firstRunInspectorArrow"));
    // Lets presses and hover reach the button beneath the label.
    _arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    header_layout->addWidget(_arrow);
    auto* caption = new QLabel(t(telemetry::SEE_WHATS_SENT), _header);
    caption->setObjectName(QStringLiteral("firstRunInspectorLabel"));
    caption->setTextFormat(Qt::PlainText);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    header_layout->addWidget(caption);
    header_layout->addStretch(1);
    connect(_header, &QPushButton::clicked, this, [this] { guard_slot("Inspector._toggle", [this] { _toggle(); }); });
    layout->addWidget(_header);

    _body = new QFrame(this);
    _body->setObjectName(QStringLiteral("firstRunInspectorBody"));
    auto* body_layout = new QVBoxLayout(_body);
    body_layout->setContentsMargins(0, 2, 0, 2);
    body_layout->setSpacing(8);
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object or a monoFamily property the string is empty, and the samples
    // keep their inherited font.
    const QString mono = app ? app->property("monoFamily").toString() : QString();
    for (const auto& [caption_text, sample] : samples) {
        body_layout->addWidget(wrapped_label(QStringLiteral("firstRunSampleCaption"), caption_text));
        auto* label = new LtrValueLabel(sample);
        label->setObjectName(QStringLiteral("firstRunSample"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (!mono.isEmpty()) label->setFont(QFont(mono, 10));
        body_layout->addWidget(label);
    }
    // Must agree with the collapsed arrow set above, as _toggle() switches both together.
    _body->hide();
    layout->addWidget(_body);
}

void detail::Inspector::_toggle() {
    _open = !_open;
    _body->setVisible(_open);
    // Drop the cached heights now, so that a fit made inside this click
    // measures the new body.
    layout()->invalidate();
    updateGeometry();
    _arrow->setText(_open ? ARROW_DOWN : collapsed_arrow());
    // Called last, because the callback measures heights and needs the body's visibility and the
    // invalidated layout in place.
    if (_on_toggled) _on_toggled();
}

// ---- FirstRunDialog ---------------------------------------------------------

FirstRunDialog::FirstRunDialog(QWidget* host, Options options)
    : OverlayBase(host, QStringLiteral("firstRunOverlay"), QStringLiteral("firstRunCard"), CARD_WIDTH),
      _consent_bus(options.consent_bus) {
    using namespace telemetry;
    auto* layout = new QVBoxLayout(card());
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);

    auto* title = new QLabel(t(TITLE));
    title->setObjectName(QStringLiteral("firstRunTitle"));
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);

    // Made inside the card so that its viewport stays narrow until laid out.
    _scroll = new QScrollArea(card());
    _scroll->setObjectName(QStringLiteral("firstRunScroll"));
    // The scroll area sets the body's width to its viewport, so the labels wrap and no horizontal
    // bar is needed.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Holds until the first _reflow(), whose setFixedHeight() replaces both the minimum and
    // maximum height.
    _scroll->setMaximumHeight(520);

    _body = new QFrame;
    _body->setObjectName(QStringLiteral("firstRunBody"));
    auto* body = new QVBoxLayout(_body);
    body->setSpacing(10);
    // The 4 px gap goes on the side of the vertical scroll bar, which Qt puts on the left in
    // right-to-left layouts.
    if (app_is_rtl())
        body->setContentsMargins(4, 0, 0, 0);
    else
        body->setContentsMargins(0, 0, 4, 0);

    _update_toggle = new ToggleSwitch(options.update_on);
    _crash_toggle = new ToggleSwitch(options.crash_on);
    _analytics_toggle = new ToggleSwitch(options.analytics_on);
    // Captures `this`; the inspectors that keep a copy are descendants of the dialog.
    const auto reflow = [this] { _reflow(); };

    body->addWidget(wrapped_label(QStringLiteral("firstRunIntro"), t(INTRO)));
    body->addWidget(_toggle_row(t(UPDATE_LABEL), _update_toggle));
    body->addWidget(_toggle_row(t(CRASH_LABEL), _crash_toggle));
    body->addWidget(wrapped_label(QStringLiteral("firstRunDesc"), t(UPDATE_CRASH_DESC)));
    body->addWidget(new detail::Inspector({{t(SAMPLE_UPDATE_REQUEST_CAPTION), SAMPLE_UPDATE_REQUEST},
                                           {t(SAMPLE_UPDATE_RESPONSE_CAPTION), SAMPLE_UPDATE_RESPONSE},
                                           {t(SAMPLE_CRASH_CAPTION), SAMPLE_CRASH}},
                                          nullptr, reflow));
    body->addWidget(_toggle_row(t(ANALYTICS_LABEL), _analytics_toggle));
    body->addWidget(wrapped_label(QStringLiteral("firstRunDesc"), t(ANALYTICS_DESC)));
    body->addWidget(new detail::Inspector({{t(SAMPLE_ANALYTICS_CAPTION), SAMPLE_ANALYTICS}}, nullptr, reflow));
    body->addWidget(wrapped_label(QStringLiteral("firstRunRetention"), t(RETENTION_LINE)));
    body->addWidget(wrapped_label(QStringLiteral("firstRunClosing"), t(CLOSING)));
    // The scroll area takes ownership of the body. Qt requires the body's layout to be set before
    // this call.
    _scroll->setWidget(_body);
    layout->addWidget(_scroll);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    _start_btn = new QPushButton(t(START_BUTTON));
    _start_btn->setObjectName(QStringLiteral("firstRunStartBtn"));
    _start_btn->setCursor(Qt::PointingHandCursor);
    connect(_start_btn, &QPushButton::clicked, this, [this] { _complete(); });
    buttons->addWidget(_start_btn);
    layout->addLayout(buttons);

    // Pairs each channel key with its switch. This order is also the order of the pairs that
    // choices() returns.
    _toggles = {{telemetry::UPDATE, _update_toggle}, {telemetry::CRASH, _crash_toggle}, {telemetry::ANALYTICS, _analytics_toggle}};
    for (const auto& [channel, toggle] : _toggles) {
        // Connected after the switches got their starting state, so those values are not
        // announced. The channel key is copied into the lambda, which therefore does not refer
        // into _toggles.
        connect(toggle, &ToggleSwitch::toggled, this, [this, channel = channel](bool on) {
            guard_slot("FirstRunDialog._on_channel_toggle", [&] { _on_channel_toggle(channel, on); });
        });
    }
    // Closes the loop with the bus. A user's click sends channel_changed, which comes back to
    // _sync_toggle(), finds the switch already in that state and stops there.
    if (_consent_bus) connect(_consent_bus.data(), &ConsentBus::channel_changed, this, &FirstRunDialog::_sync_toggle);
}

// Reads the switches at the time of the call, so a receiver of completed() gets the final state.
std::vector<std::pair<QString, bool>> FirstRunDialog::choices() const {
    std::vector<std::pair<QString, bool>> result;
    result.reserve(_toggles.size());
    for (const auto& [channel, toggle] : _toggles) result.emplace_back(channel, toggle->isChecked());
    return result;
}

QFrame* FirstRunDialog::_toggle_row(const QString& label, ToggleSwitch* toggle) {
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("firstRunToggleRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* text = new QLabel(label);
    text->setObjectName(QStringLiteral("firstRunToggleLabel"));
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text, 1);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// Without a bus the change stays in the switch, where choices() can still read it.
void FirstRunDialog::_on_channel_toggle(const QString& channel, bool on) {
    if (_consent_bus) Q_EMIT _consent_bus->channel_changed(channel, on);
}

void FirstRunDialog::_sync_toggle(const QString& channel, bool on) {
    const auto it = std::find_if(_toggles.begin(), _toggles.end(), [&](const auto& e) { return e.first == channel; });
    // An unknown channel and a switch already in the wanted state both need no work.
    if (it == _toggles.end() || it->second->isChecked() == on) return;
    // Without the blocker setChecked() would emit toggled and send the bus's own change back onto
    // the bus.
    const QSignalBlocker blocker(it->second);
    it->second->setChecked(on);
}

void FirstRunDialog::_complete() {
    // A throwing receiver is logged; the close still runs, so the window
    // behind is never left disabled.
    _answer(_done, "FirstRunDialog.completed", [this] { Q_EMIT completed(); });
}

void FirstRunDialog::show_centered() {
    QWidget* host = parentWidget();
    if (host == nullptr) return;
    _host = host;
    _disable_behind(host);
    // Fits (still hidden: measures at the fallback width), follows the host's
    // resizes, shows, raises and focuses.
    OverlayBase::show_centered();
    // A zero timer fires once control is back in the event loop, when the viewport can have its
    // real width. The second _reflow() can then replace a height measured at the fallback width.
    // As a child of the dialog, the timer dies with it.
    auto* again = new QTimer(this);
    again->setSingleShot(true);
    connect(again, &QTimer::timeout, this, [this] { guard_slot("FirstRunDialog._reflow", [this] { _reflow(); }); });
    again->start(0);
}

void FirstRunDialog::_reflow() {
    const QWidget* host = parentWidget();
    if (host == nullptr) return;
    // The lower bound keeps some height for the content even when the host is shorter than the
    // reserve.
    const int available = std::max(MIN_ROOM, host->height() - HOST_RESERVE);
    int width = _scroll->viewport()->width();
    // Before the first layout the viewport is too narrow to measure with; wrapped text would come
    // out far too tall.
    if (width < MIN_MEASURE_WIDTH) width = CARD_WIDTH - CARD_INSET;
    const int content = _body->hasHeightForWidth() ? _body->heightForWidth(width) : _body->sizeHint().height();
    // With 500 px available, 300 px of content gives a 300 px area without scrolling, while 700 px
    // of content gives 500 px and scrolls.
    _scroll->setFixedHeight(std::min(content, available));
    // Comes after the new scroll height, which the card's own height depends on.
    OverlayBase::_refit();
}

void FirstRunDialog::_disable_behind(QWidget* host) {
    _disabled_behind = {};
    for (QObject* child : host->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Widgets that were already disabled are left out of the list, so closing the dialog does
        // not enable something that was off before it opened.
        if (widget == nullptr || widget == this || !widget->isEnabled()) continue;
        widget->setEnabled(false);
        // Only direct children are recorded; Qt disables and re-enables their descendants along
        // with them.
        _disabled_behind.append(widget);
    }
    setEnabled(true);
}

void FirstRunDialog::_reenable_behind() {
    // A widget destroyed while the dialog was open reads as null and is skipped.
    for (const QPointer<QWidget>& widget : std::as_const(_disabled_behind))
        if (widget) widget->setEnabled(true);
    // With the list emptied, a second close changes nothing.
    _disabled_behind = {};
}

void FirstRunDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepted so that the key does not travel on to the host.
        event->accept();
        _complete();
        return;
    default:
        // Calls QWidget directly, not OverlayBase, so the base overlay's key handling is bypassed;
        // QWidget ignores the key, which passes it to the parent.
        QWidget::keyPressEvent(event);
    }
}

void FirstRunDialog::mousePressEvent(QMouseEvent* event) {
    // The scrim has no cancel path.
    event->accept();
}

void FirstRunDialog::closeEvent(QCloseEvent* event) {
    // Done here and not in _complete(), so a close that came another way also gives the host its
    // widgets back.
    _reenable_behind();
    OverlayBase::closeEvent(event);  // stops following the host
}

}  // namespace kestrovan::ui
