/*
 * Builds the pill as a fixed-height frame inside a larger widget, whose padding leaves room for
 * the shadow effect. Showing a message sets the text, recomputes both layouts, fits the widget to
 * them, places it over the host window and restarts the one timer that hides it. The host owns the
 * toast as a direct child, and that is also how the next call finds it.
 */
#include "kestrovan/ui/shared/toast.h"

#include <algorithm>

#include <QColor>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QTimer>

namespace kestrovan::ui {

namespace {

constexpr int PILL_SIDE_MARGIN = 16;
constexpr qreal SHADOW_BLUR = 30;
constexpr qreal SHADOW_OFFSET_Y = 10;
constexpr int SHADOW_ALPHA = 76;

// Drops the cached size hints and lays out now instead of in a later event, so that adjustSize()
// measures the new text.
void relayout(QLayout* layout) {
    if (layout != nullptr) {
        layout->invalidate();
        layout->activate();
    }
}

}  // namespace

Toast::Toast(QWidget* host)
    : QWidget(host), _pill(new QFrame(this)), _label(new QLabel(_pill)), _dismiss(new QTimer(this)) {
    setObjectName(QStringLiteral("toast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(TOAST_SHADOW_PAD, TOAST_SHADOW_PAD, TOAST_SHADOW_PAD, TOAST_SHADOW_PAD);

    _pill->setObjectName(QStringLiteral("toastPill"));
    _pill->setFixedHeight(TOAST_PILL_HEIGHT);
    auto* inner = new QHBoxLayout(_pill);
    inner->setContentsMargins(PILL_SIDE_MARGIN, 0, PILL_SIDE_MARGIN, 0);
    auto* shadow = new QGraphicsDropShadowEffect(_pill);
    shadow->setBlurRadius(SHADOW_BLUR);
    shadow->setOffset(0, SHADOW_OFFSET_Y);
    shadow->setColor(QColor(0, 0, 0, SHADOW_ALPHA));
    _pill->setGraphicsEffect(shadow);
    outer->addWidget(_pill);

    _label->setObjectName(QStringLiteral("toastLabel"));
    // Messages carry host names and device labels: never markup.
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(false);
    inner->addWidget(_label);

    _dismiss->setSingleShot(true);
    connect(_dismiss, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void Toast::show_message(const QString& text, int duration_ms) {
    _label->setText(text);
    // The pill's layout goes first, because the outer one sizes itself from the pill.
    relayout(_pill->layout());
    relayout(layout());
    adjustSize();
    _reposition();
    show();
    raise();
    _dismiss->start(duration_ms);
}

void Toast::_reposition() {
    const QWidget* parent = parentWidget();
    if (parent == nullptr) {
        return;
    }
    const int x = (parent->width() - width()) / 2;
    // In a window 600 high the toast is 34 + 2 * 28 = 90 high, so y is 600 - 90 + 4 = 514 and the
    // pill ends at 576, 24 above the window's bottom.
    const int y = parent->height() - height() + (TOAST_SHADOW_PAD - TOAST_BOTTOM_MARGIN);
    move(std::max(0, x), std::max(0, y));
}

Toast* toast(QWidget* anchor, const QString& message, int duration_ms) {
    QWidget* window = anchor->window();
    // Direct children only: a dialog parented to this window keeps its own.
    auto* found = window->findChild<Toast*>(QString(), Qt::FindDirectChildrenOnly);
    if (found == nullptr) {
        found = new Toast(window);
    }
    found->show_message(message, duration_ms);
    return found;
}

}  // namespace kestrovan::ui
