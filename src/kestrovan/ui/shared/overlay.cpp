/*
 * Implements a modal-looking layer as a child widget that covers its host and centres a card on
 * it. show_centered() fits the layer, starts watching the host through an event filter and takes
 * the focus; later host resizes come back through eventFilter() to _refit(). Escape, an outside
 * press and _answer() lead to a close unless a subclass overrides the cancel path, and closing
 * stops the watching before Qt deletes the widget. Work started from an event handler runs inside
 * guard_slot.
 */
#include "kestrovan/ui/shared/overlay.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>

#include "kestrovan/errors.h"
#include "kestrovan/slot_guard.h"
#include "kestrovan/ui/shared/theme.h"

namespace kestrovan::ui {

QColor _parse_rgba(const QString& value) {
    const qsizetype open = value.indexOf(QLatin1Char('('));
    const qsizetype close = value.indexOf(QLatin1Char(')'));
    // `close` is -1 when the bracket is missing, which is less than any valid `open`, so the
    // second test covers that case too.
    if (open < 0 || close < open) throw ValueError(QStringLiteral("Not an rgba colour: ") + value);
    const QStringList pieces = value.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    if (pieces.size() != 3 && pieces.size() != 4) throw ValueError(QStringLiteral("Not an rgba colour: ") + value);
    // Alpha starts at 255 so that three pieces give an opaque colour. "rgba(16, 18, 24, 102)"
    // yields 16, 18, 24 and 102, about 40 percent opacity. A fractional alpha such as 0.45 fails
    // toInt and throws.
    int channels[4] = {0, 0, 0, 255};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        bool ok = false;
        const int n = pieces.at(i).trimmed().toInt(&ok, 10);
        if (!ok || n < 0 || n > 255) throw ValueError(QStringLiteral("Not an rgba colour: ") + value);
        channels[i] = n;
    }
    return {channels[0], channels[1], channels[2], channels[3]};
}

OverlayBase::OverlayBase(QWidget* host, const QString& overlay_name, const QString& card_name, int card_width)
    : QWidget(host) {
    setObjectName(overlay_name);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_DeleteOnClose);
    _scrim = _parse_rgba(ThemeManager::instance().token(QStringLiteral("scrim")));
    _card = new QFrame(this);
    _card->setObjectName(card_name);
    _card->setFixedWidth(card_width);
    auto* shadow = new QGraphicsDropShadowEffect(_card);
    shadow->setBlurRadius(OVERLAY_SHADOW_BLUR);
    shadow->setOffset(OVERLAY_SHADOW_DX, OVERLAY_SHADOW_DY);
    shadow->setColor(OVERLAY_SHADOW_COLOR);
    _card->setGraphicsEffect(shadow);
    // Hidden explicitly, so that showing the host does not show this child along with it.
    hide();
}

OverlayBase::~OverlayBase() { _stop_following(); }

void OverlayBase::show_centered() {
    QWidget* host = parentWidget();
    if (host == nullptr) return;
    _refit();
    // Repeated calls for the same host keep the one filter; after a change of parent the old host
    // is released first.
    if (_followed != host) {
        _stop_following();
        host->installEventFilter(this);
        _followed = host;
    }
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void OverlayBase::_cancel() { close(); }

void OverlayBase::_refit() {
    const QWidget* host = parentWidget();
    if (host == nullptr) return;
    setGeometry(0, 0, host->width(), host->height());
    // The natural height for the fixed width: wrapped labels need the height
    // for that width, which the plain size hint underestimates.
    _card->ensurePolished();
    const int natural = _card->hasHeightForWidth() ? _card->heightForWidth(_card->width()) : _card->sizeHint().height();
    _card->resize(_card->width(), std::max(natural, _card->minimumSizeHint().height()));
    if (QLayout* layout = _card->layout()) layout->activate();
    // In a host 1000 wide, a 400-wide card sits at x = 300. In one 300 wide the result would be
    // -50, and the clamp keeps the card's left edge visible.
    _card->move(std::max(0, (width() - _card->width()) / 2), std::max(0, (height() - _card->height()) / 2));
}

void OverlayBase::_answer(bool& guard, std::string_view where, const std::function<void()>& emit) {
    if (guard) return;
    // Set before `emit` runs, so a second answer triggered from inside a receiver returns at once.
    // `guard` is not touched after that, which matters if it lives in an overlay the receiver
    // deletes.
    guard = true;
    // A receiver may delete the overlay; only a live one is closed.
    const QPointer<OverlayBase> self(this);
    const auto closer = qScopeGuard([&self] {
        if (self) self->close();
    });
    guard_slot(where, emit);
}

void OverlayBase::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), _scrim);
}

void OverlayBase::mousePressEvent(QMouseEvent* event) {
    // Accepted even for a press on the card, which arrives here when no child takes it; otherwise
    // it would travel on to the host.
    event->accept();
    if (!_card->geometry().contains(event->position().toPoint()))
        guard_slot("OverlayBase._cancel", [this] { _cancel(); });
}

void OverlayBase::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        guard_slot("OverlayBase._cancel", [this] { _cancel(); });
        return;
    }
    QWidget::keyPressEvent(event);
}

void OverlayBase::closeEvent(QCloseEvent* event) {
    _stop_following();
    QWidget::closeEvent(event);
}

// Runs before the host handles its own resize, but the host's size is already the new one. The
// event is passed on, not swallowed.
bool OverlayBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _followed && event->type() == QEvent::Resize)
        guard_slot("OverlayBase._refit", [this] { _refit(); });
    return QWidget::eventFilter(watched, event);
}

// Harmless to repeat: closing and destruction both call it, and the QPointer is already null if
// the host has gone.
void OverlayBase::_stop_following() {
    if (_followed) _followed->removeEventFilter(this);
    _followed = nullptr;
}

QLabel* card_label(const QString& name, const QString& text, bool wrap, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setText(text);
    return label;
}

QPushButton* card_button(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace kestrovan::ui
