/*
 * Lays itself over the host window and puts a card on top, so mouse presses meet this layer before
 * the widgets beneath. show_under and show_at share one sequence: cover the host and fit the card,
 * move the card by its fitted size, then show, raise and take the focus. The rows must be in
 * content before either call, since the card is measured then, and a later resize of the host is
 * not followed.
 */
#include "kestrovan/ui/scan/menu_overlay.h"

#include <algorithm>

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/scan/constants.h"

namespace kestrovan::ui {
namespace {

constexpr int EDGE_MARGIN = 8;  // px kept free at the window edges by show_at

}  // namespace

MenuOverlay::MenuOverlay(QWidget* host) : QWidget(host), card(new QFrame(this)), content(nullptr) {
    setObjectName(QStringLiteral("menuOverlay"));
    // Lets _present() give the layer the keyboard focus, without which Esc would not reach
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    card->setObjectName(QStringLiteral("menuCard"));
    card->setFrameShape(QFrame::NoFrame);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(20, 22, 28, 36));
    card->setGraphicsEffect(shadow);
    content = new QVBoxLayout(card);
    content->setContentsMargins(6, 6, 6, 6);
    content->setSpacing(2);
    // An explicitly hidden child does not appear along with its parent, so the layer waits for
    // _present().
    hide();
}

void MenuOverlay::_fit_card() {
    // Button rows with an inner layout of labels report a width that ignores
    // it, and labels get their style-sheet fonts only once polished.
    card->ensurePolished();
    card->adjustSize();
    int content_w = 0;
    for (int i = 0; i < content->count(); ++i) {
        QWidget* w = content->itemAt(i)->widget();
        if (!w) continue;
        w->ensurePolished();
        int row_w = 0;
        if (QLayout* inner = w->layout()) {
            for (int j = 0; j < inner->count(); ++j)
                if (QWidget* iw = inner->itemAt(j)->widget()) iw->ensurePolished();
            row_w = inner->sizeHint().width();
        } else {
            row_w = w->sizeHint().width();
        }
        content_w = std::max(content_w, row_w);
    }
    const QMargins m = content->contentsMargins();
    // A widest row of 180 px with margins of 6 px gives 192 plus CARD_WIDTH_SLACK, raised to
    // min_card_width if that is larger. The height stays as adjustSize set it.
    const int width = std::max(content_w + m.left() + m.right() + CARD_WIDTH_SLACK, min_card_width);
    card->resize(width, card->height());
}

void MenuOverlay::_cover_host(QWidget* host) {
    setGeometry(host->rect());
    _fit_card();
}

void MenuOverlay::_present() {
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

void MenuOverlay::show_under(QWidget* trigger, int gap, bool align_right) {
    QWidget* host = parentWidget();
    if (!host || !trigger) return;
    _cover_host(host);
    // The layer fills the host from its origin, so host coordinates serve for the card as they
    // are.
    const QPoint below = trigger->mapTo(host, QPoint(0, trigger->height() + gap));
    const int x = align_right ? trigger->mapTo(host, QPoint(trigger->width(), 0)).x() - card->width() : below.x();
    card->move(x, below.y());
    _present();
}

void MenuOverlay::show_at(const QRect& anchor, int gap) {
    QWidget* host = parentWidget();
    if (!host) return;
    _cover_host(host);
    const int card_w = card->width(), card_h = card->height();
    const int host_w = host->width(), host_h = host->height();
    int x = app_is_rtl() ? anchor.left() : anchor.right() - card_w;
    // The lower bound is applied last, so a card too wide for the window keeps its left margin and
    // runs over on the right.
    x = std::max(EDGE_MARGIN, std::min(x, host_w - card_w - EDGE_MARGIN));
    int y = anchor.bottom() + gap;
    // In a host 600 high, a card of 200 below an anchor ending at 450 with gap 4 would reach 654,
    // past 592, so it flips above. The clamp below handles a flip that lacks room too.
    if (y + card_h > host_h - EDGE_MARGIN) y = anchor.top() - card_h - gap;
    y = std::max(EDGE_MARGIN, std::min(y, host_h - card_h - EDGE_MARGIN));
    card->move(x, y);
    _present();
}

void MenuOverlay::mousePressEvent(QMouseEvent* event) {
    // Presses inside the card (margins, disabled rows) also land here; only
    // those outside it close the menu. Either way nothing beneath gets them.
    if (!card->geometry().contains(event->position().toPoint())) close();
    event->accept();
}

void MenuOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kestrovan::ui
