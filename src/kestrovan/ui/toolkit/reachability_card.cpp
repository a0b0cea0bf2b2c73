/*
 * Paints the state of a reachability bus as three rows, each with a dot and a status text, plus a
 * verdict line. The button only asks the bus to run; what the card shows changes when the bus
 * signals come in, so cards sharing a bus show the same check. _set_state is the one place where a
 * row changes its look, apart from the frames of the pulse that animates a waiting dot.
 */
#include "kestrovan/ui/toolkit/reachability_card.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/shared/icons.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {

namespace {

constexpr const char* REACH_GATEWAY = QT_TRANSLATE_NOOP("kestrovan", "Gateway");
constexpr const char* REACH_INTERNET = QT_TRANSLATE_NOOP("kestrovan", "Internet");
constexpr const char* REACH_DNS = QT_TRANSLATE_NOOP("kestrovan", "DNS");
constexpr const char* VERDICT_OK = QT_TRANSLATE_NOOP("kestrovan", "All good — this network is healthy.");
constexpr const char* RUN_CHECK = QT_TRANSLATE_NOOP("kestrovan", "Run check");

constexpr int kDotSize = 8;

struct StateLook {
    const char* dot_token;
    const char* status_token;
};

// Idle and wait share the neutral look, as does an unknown state; the status text and the pulse
// tell a waiting row apart.
StateLook look_of(const QString& state) {
    if (state == QLatin1String("ok")) return {"green", "green"};
    if (state == QLatin1String("fail")) return {"red", "red"};
    return {"floating_border", "muted"};
}

QString status_text(const QString& state) {
    if (state == QLatin1String("ok")) return QCoreApplication::translate("kestrovan", "OK");
    if (state == QLatin1String("fail")) return QCoreApplication::translate("kestrovan", "Unreachable");
    if (state == QLatin1String("wait")) return QString(QChar(0x2026));  // …
    return DASH;
}

QPixmap dot_pixmap(const char* token) {
    return icons::pixmap(QStringLiteral("dot_solid"), ThemeManager::instance().token(QString::fromLatin1(token)), kDotSize);
}

}  // namespace

// A bus made here is a child of the card and goes with it. One passed in is not owned and has to
// stay alive as long as the button can be clicked.
ReachabilityCard::ReachabilityCard(QWidget* parent, ReachabilityBus* bus)
    : ToolkitCard(QCoreApplication::translate("kestrovan", "Reachability"), true, parent),
      _bus(bus ? bus : new ReachabilityBus(this)) {
    _run_btn = _make_run_button(t(RUN_CHECK), this);
    connect(_run_btn, &QPushButton::clicked, this, &ReachabilityCard::_run);
    add_header_button(_run_btn);

    _wait_pm = dot_pixmap("floating_border");

    const std::pair<const char*, const char*> steps[] = {
        {"gw", REACH_GATEWAY}, {"inet", REACH_INTERNET}, {"dns", REACH_DNS}};
    for (const auto& [key_text, label] : steps) {
        const QString key = QString::fromLatin1(key_text);
        // Row and pulse come before the first _set_state, which returns without effect for a key
        // that has no row.
        _rows.insert(key, _add_row(t(label)));
        _pulse.insert(key, _make_pulse(key));
        _set_state(key, QStringLiteral("idle"));
    }

    _verdict = new QLabel(t(VERDICT_OK), this);
    _verdict->setObjectName(QStringLiteral("toolkitVerdict"));
    _verdict->setWordWrap(true);
    _verdict->hide();
    body->addWidget(_verdict);

    connect(_bus, &ReachabilityBus::run_started, this, &ReachabilityCard::_on_run_started);
    connect(_bus, &ReachabilityBus::step_started, this, &ReachabilityCard::_on_started);
    connect(_bus, &ReachabilityBus::step_resolved, this, &ReachabilityCard::_on_resolved);
    connect(_bus, &ReachabilityBus::finished, this, &ReachabilityCard::_on_done);
    // Comes last because it needs the rows, the pulses and the verdict label. It lets a card made
    // in the middle of a check pick up the steps already done.
    _sync_from_bus();
}

void ReachabilityCard::_run() { _bus->run(); }

void ReachabilityCard::_on_run_started() {
    _verdict->hide();
    for (const auto& key : ReachabilityBus::KEYS) _set_state(key, QStringLiteral("idle"));
}

void ReachabilityCard::_on_started(const QString& key) { _set_state(key, QStringLiteral("wait")); }

void ReachabilityCard::_on_resolved(const QString& key, bool reachable) {
    _set_state(key, reachable ? QStringLiteral("ok") : QStringLiteral("fail"));
}

void ReachabilityCard::_on_done(bool all_ok) { _verdict->setVisible(all_ok); }

std::pair<QLabel*, QLabel*> ReachabilityCard::_add_row(const QString& label) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    auto* dot = new QLabel(row);
    dot->setObjectName(QStringLiteral("reachDot"));
    auto* name = new QLabel(label, row);
    name->setObjectName(QStringLiteral("reachLabel"));
    auto* status = new QLabel(row);
    status->setObjectName(QStringLiteral("reachStatus"));
    status->setTextFormat(Qt::PlainText);
    layout->addWidget(dot);
    layout->addWidget(name);
    layout->addStretch(1);
    layout->addWidget(status);
    body->addWidget(row);
    return {dot, status};
}

void ReachabilityCard::_set_state(const QString& key, const QString& state) {
    if (!_rows.contains(key)) return;
    const auto [dot, status] = _rows.value(key);
    QVariantAnimation* pulse = _pulse.value(key);
    const StateLook look = look_of(state);
    status->setText(status_text(state));
    status->setStyleSheet(QStringLiteral("color: %1;").arg(
        ThemeManager::instance().token(QString::fromLatin1(look.status_token))));
    if (state == QLatin1String("wait")) {
        dot->setPixmap(_wait_pm);
        if (pulse && pulse->state() != QAbstractAnimation::Running) pulse->start();
    } else {
        // Stopped before the final dot is set, or a later frame would paint the waiting dot over
        // it.
        if (pulse) pulse->stop();
        dot->setPixmap(dot_pixmap(look.dot_token));
    }
}

QVariantAnimation* ReachabilityCard::_make_pulse(const QString& key) {
    auto* anim = new QVariantAnimation(this);
    anim->setDuration(1000);
    // Fades from full to 0.3 opacity and back within a second, so 250 ms in it is at 0.65. Both
    // ends are 1.0, which leaves no jump between loops; it repeats until _set_state stops it.
    anim->setKeyValueAt(0.0, 1.0);
    anim->setKeyValueAt(0.5, 0.3);
    anim->setKeyValueAt(1.0, 1.0);
    anim->setEasingCurve(QEasingCurve::Linear);
    anim->setLoopCount(-1);
    connect(anim, &QVariantAnimation::valueChanged, this,
            [this, key](const QVariant& value) { _pulse_frame(key, value.toDouble()); });
    return anim;
}

void ReachabilityCard::_pulse_frame(const QString& key, double opacity) {
    if (!_rows.contains(key)) return;
    // A fresh pixmap rather than an opacity effect: it renders the same off screen.
    QPixmap frame(_wait_pm.size());
    // The size above counts device pixels. If an 8 px dot holds 16 x 16 of them for a 2x screen, a
    // frame without the same ratio would show at twice the size.
    frame.setDevicePixelRatio(_wait_pm.devicePixelRatio());
    frame.fill(Qt::transparent);
    {
        // The painter has to end before the frame is handed to the label, hence the inner scope.
        QPainter p(&frame);
        p.setOpacity(opacity);
        p.drawPixmap(0, 0, _wait_pm);
    }
    _rows.value(key).first->setPixmap(frame);
}

void ReachabilityCard::_sync_from_bus() {
    const auto states = _bus->states();
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        if (_rows.contains(it.key())) _set_state(it.key(), it.value());
    // Stays hidden for a card made during a check, since the bus cleared the last result when that
    // check began.
    _verdict->setVisible(_bus->verdict_visible());
}

}  // namespace kestrovan::ui
