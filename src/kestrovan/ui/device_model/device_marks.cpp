// The delegate's small marks: status pill, label badge, label hint and the
// IP-conflict text. Geometry comes from the cell rectangle alone; nothing is
// elided and no clip is set.
#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include "kestrovan/i18n.h"
#include "kestrovan/ui/device_model/device_delegate.h"
#include "kestrovan/ui/theme.h"

namespace kestrovan::ui {

namespace {

// PILL_H is twice the 11.0 corner radius used in _draw_status_pill and BADGE_H is twice RAD, so
// both shapes end in half circles. A changed height needs its radius and the literal half-heights
// (11 and 10) changed with it.
constexpr int PILL_H = 22;
constexpr int DOT_R = 3;
constexpr int GAP = 4;
constexpr int BADGE_H = 20;
constexpr int RAD = 10;

// Rounds toward minus infinity, unlike C++ '/', so a row lower than the pill
// still centres it.
constexpr int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Starts from the cell's own font, so family and other attributes carry over; only size and weight
// are replaced.
QFont mark_font(const QStyleOptionViewItem& option, int px, QFont::Weight weight) {
    QFont font = option.font;
    font.setPixelSize(px);
    font.setWeight(weight);
    return font;
}

}  // namespace

void DeviceDelegate::_draw_status_pill(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QString& status) const {
    const QRect r = option.rect;
    const StatusPill pill = status_pill_tokens(status);
    // A status without an entry in _status_labels falls back to the label that came with the pill
    // tokens.
    const QString word = _status_labels.value(status, pill.label);
    const QColor fill = token_color(pill.background);
    const QColor ink = token_color(pill.foreground);
    const QFont font = mark_font(option, 11, QFont::DemiBold);
    // Must be measured with the font that is set on the painter below, since the pill and text
    // widths derive from it.
    const int w = _advance(font, word);
    const bool rtl = app_is_rtl();

    // For w = 40 the pill is 68 wide: 8 inset, 6 dot, 4 gap, 44 text box, 6 left over. The cap
    // narrows the shape only; the text box keeps w + 4.
    const int pill_w = std::min(w + 28, r.width() - 8);
    const int pill_x = rtl ? r.right() - 8 - pill_w : r.left() + 8;
    // A 30 px row gives floor_div(8, 2) = 4; a 19 px row gives floor_div(-3, 2) = -2, so the pill
    // starts two pixels above the row.
    const int pill_y = r.top() + floor_div(r.height() - PILL_H, 2);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(fill);
    painter->setPen(Qt::NoPen);
    painter->drawRoundedRect(QRectF(pill_x, pill_y, pill_w, PILL_H), 11.0, 11.0);

    const int dot_x = rtl ? pill_x + pill_w - 8 - DOT_R : pill_x + 8 + DOT_R;
    const int dot_y = pill_y + 11;
    painter->setBrush(ink);
    painter->drawEllipse(QPointF(dot_x, dot_y), DOT_R, DOT_R);

    painter->setFont(font);
    painter->setPen(ink);
    const int text_x = rtl ? dot_x - DOT_R - GAP - (w + 4) : dot_x + DOT_R + GAP;
    // The side is already chosen from rtl here; AlignAbsolute keeps Qt from swapping left and
    // right a second time.
    const int flags = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    _draw_line(painter, QRect(text_x, pill_y, w + 4, PILL_H), flags, word);
    painter->restore();
}

void DeviceDelegate::_draw_label_badge(QPainter* painter, const QStyleOptionViewItem& option, const QString& text,
                                       bool confirmed) const {
    const QRect r = option.rect;
    // The question mark is added before measuring, so the badge width includes it.
    const QString shown = confirmed ? text : text + QStringLiteral(" ?");
    const QFont font = mark_font(option, 11, QFont::Medium);
    const int w = _advance(font, shown);
    // Eight pixels of padding on each side of the text, capped so that the badge keeps a 6 px
    // inset in a narrow cell.
    const int badge_w = std::min(w + 16, r.width() - 12);
    const int badge_x = app_is_rtl() ? r.right() - 6 - badge_w : r.left() + 6;
    const QRect badge(badge_x, r.center().y() - 10, badge_w, BADGE_H);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setFont(font);
    QColor text_color = token_color(QStringLiteral("blue"));
    if (confirmed) {
        painter->setBrush(token_color(QStringLiteral("blue_soft")));
        painter->setPen(Qt::NoPen);
    } else {
        QPen outline(token_color(QStringLiteral("label_auto_border")));
        outline.setWidthF(1.0);
        outline.setStyle(Qt::DashLine);
        painter->setPen(outline);
        painter->setBrush(Qt::NoBrush);
        text_color.setAlphaF(0.7f);
    }
    painter->drawRoundedRect(badge, RAD, RAD);
    // Set only after the shape is drawn, because until then the pen decides the badge's outline.
    painter->setPen(text_color);
    _draw_line(painter, badge, Qt::AlignCenter, shown);
    painter->restore();
}

void DeviceDelegate::_draw_conflict_label(QPainter* painter, const QStyleOptionViewItem& option) const {
    painter->save();
    painter->setFont(mark_font(option, 12, QFont::DemiBold));
    painter->setPen(token_color(QStringLiteral("red")));
    _draw_line(painter, option.rect.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, _ip_conflict);
    painter->restore();
}

void DeviceDelegate::_draw_label_hint(QPainter* painter, const QStyleOptionViewItem& option) const {
    // Returns before save(), so the save and restore calls stay paired.
    if (!option.state.testFlag(QStyle::State_MouseOver)) return;
    painter->save();
    QFont font = option.font;
    font.setItalic(true);
    painter->setFont(font);
    painter->setPen(token_color(QStringLiteral("muted")));
    _draw_line(painter, option.rect.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, _click_to_label);
    painter->restore();
}

}  // namespace kestrovan::ui
